// Node's own JSON reader on a text that json_bench reads (the search page, the dashboard),
// for the comparisons it prints. Usage: node json_node.js FILE. Prints one line per step: its name and bytes per second of
// CPU time, as json_bench counts its own, so that a busy machine skews neither side.
'use strict';
const fs = require('fs');

const text = fs.readFileSync(process.argv[2], 'utf8');
const bytes = Buffer.byteLength(text, 'utf8');

// Warms up, then repeats the step for at least a second of CPU time and ten runs.
function bytesPerSecond(step) {
  for (let i = 0; i < 3; i++) step();
  const start = process.cpuUsage();
  let runs = 0;
  let seconds = 0;
  do {
    step();
    runs++;
    const used = process.cpuUsage(start);
    seconds = (used.user + used.system) / 1e6;
  } while (seconds < 1 || runs < 10);
  return (bytes * runs) / seconds;
}

let sink = 0;
const parse = bytesPerSecond(() => { sink += Object.keys(JSON.parse(text)).length; });
const both = bytesPerSecond(() => { sink += JSON.stringify(JSON.parse(text)).length; });
console.log(`parse ${parse}`);
console.log(`parse+stringify ${both}`);
if (sink === 0) process.exitCode = 1;
