// Node's own JSON reader on the text that json_bench reads, for the comparison it prints.
// Usage: node json_node.js FILE. Prints one line per step: its name and bytes per second.
'use strict';
const fs = require('fs');

const text = fs.readFileSync(process.argv[2], 'utf8');
const bytes = Buffer.byteLength(text, 'utf8');

// Warms up, then repeats the step for at least a second and ten runs.
function bytesPerSecond(step) {
  for (let i = 0; i < 3; i++) step();
  const start = process.hrtime.bigint();
  let runs = 0;
  let elapsed = 0n;
  do {
    step();
    runs++;
    elapsed = process.hrtime.bigint() - start;
  } while (elapsed < 1000000000n || runs < 10);
  return (bytes * runs) / (Number(elapsed) / 1e9);
}

let sink = 0;
const parse = bytesPerSecond(() => { sink += JSON.parse(text).items.length; });
const both = bytesPerSecond(() => { sink += JSON.stringify(JSON.parse(text)).length; });
console.log(`parse ${parse}`);
console.log(`parse+stringify ${both}`);
if (sink === 0) process.exitCode = 1;
