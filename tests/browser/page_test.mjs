// The sandbox's page in a real browser: headless Chromium driven over its DevTools pipe.
// The dashboards, quickstart and alerting examples are applied through the development host, then
// the page is opened with the link the sandbox printed.
//
//   node page_test.mjs --sandbox BIN --devhost BIN --dashboards JSON --quickstart JSON --alerting JSON --out DIR
//                      [--screenshot PNG] [--large]
//
// --large also applies a dashboard of 2,500 charts and prints how long the page takes to
// show it. Exits 77 (skipped) when no Chromium is installed.
import { spawn, spawnSync } from 'node:child_process';
import { createHash, X509Certificate } from 'node:crypto';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import https from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const args = {};
for (let i = 2; i < process.argv.length; i++) {
  const name = process.argv[i].replace(/^--/, '');
  args[name] = ['large'].includes(name) ? true : process.argv[++i];
}

// Generous: the machine may be busy with other builds. Every wait is on a condition.
const patience = 60_000;

function findChromium() {
  for (const name of [process.env.CHROMIUM, 'chromium', 'chromium-browser'].filter(Boolean)) {
    const found = spawnSync('sh', ['-c', 'command -v "$0"', name], { encoding: 'utf8' });
    if (found.status === 0 && found.stdout.trim()) return found.stdout.trim();
  }
  return null;
}

const chromium = findChromium();
if (!chromium) {
  console.log('skipped: no chromium on this machine (scripts/install-deps installs it)');
  process.exit(77);
}

const work = mkdtempSync(join(tmpdir(), 'orvant-page-'));
const children = [];
let closeBrowser = null;
let failures = 0;
let passes = 0;

function check(condition, what) {
  if (condition) {
    passes++;
    console.log('ok: ' + what);
  } else {
    failures++;
    console.log('FAILED: ' + what);
  }
}

async function until(what, probe, timeout = patience) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error('timed out waiting for ' + what);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

function startSandbox() {
  const token = createHash('sha256').update(String(Math.random()) + Date.now()).digest('hex').slice(0, 32);
  const child = spawn(args.sandbox, ['--port', '0', '--data-dir', join(work, 'sandbox')], {
    env: { ...process.env, ORVANT_SANDBOX_TOKEN: token },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  children.push(child);
  let out = '';
  let err = '';
  child.stdout.on('data', (d) => (out += d));
  child.stderr.on('data', (d) => (err += d));
  return until('the sandbox to start', () => {
    if (child.exitCode !== null) throw new Error('orvant-sandbox ended: ' + err);
    const address = /^orvant-sandbox listening on (.*)$/m.exec(out);
    const link = /^orvant-sandbox page: (.*)$/m.exec(out);
    const certificate = /^orvant-sandbox certificate: (.*)$/m.exec(out);
    return address && link && certificate && { token, address: address[1], link: link[1], certificate: certificate[1], log: () => err };
  });
}

function apply(sandbox, config, name) {
  const folder = join(work, name);
  mkdirSync(folder);
  writeFileSync(join(folder, 'main.json'), config);
  const run = spawnSync(args.devhost, ['apply', '-config', join(folder, 'main.json'), '-state', join(folder, 'state.json')], {
    env: { ...process.env, ORVANT_ADDRESS: sandbox.address, ORVANT_TOKEN: sandbox.token, SSL_CERT_FILE: sandbox.certificate },
    encoding: 'utf8',
    maxBuffer: 1 << 28,
    timeout: 600_000,
  });
  if (run.status !== 0) throw new Error('apply of ' + name + ' failed: ' + run.stdout + run.stderr);
}

// The browser, over --remote-debugging-pipe: JSON messages ended by a NUL byte, written to
// its fd 3 and read from its fd 4.
async function startBrowser(certificate) {
  const spki = new X509Certificate(readFileSync(certificate)).publicKey.export({ type: 'spki', format: 'der' });
  const pin = createHash('sha256').update(spki).digest('base64');
  const flags = [
    '--headless=new', '--remote-debugging-pipe', '--user-data-dir=' + join(work, 'profile'),
    '--ignore-certificate-errors-spki-list=' + pin, '--no-first-run', '--no-default-browser-check',
    '--disable-gpu', '--disable-dev-shm-usage', '--disable-extensions', '--disable-background-networking', '--disable-sync',
    '--hide-scrollbars', '--window-size=1440,1000', 'about:blank',
  ];
  // Chromium's own sandbox refuses to start as root.
  if (process.getuid && process.getuid() === 0) flags.unshift('--no-sandbox');
  const child = spawn(chromium, flags, { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
  children.push(child);
  let stderr = '';
  child.stdio[2].on('data', (d) => (stderr = (stderr + d).slice(-4000)));
  const pending = new Map();
  const listeners = [];
  const requests = [];
  const paused = [];
  let next = 1;
  let buffer = Buffer.alloc(0);
  child.stdio[4].on('data', (chunk) => {
    buffer = Buffer.concat([buffer, chunk]);
    for (let end; (end = buffer.indexOf(0)) >= 0; ) {
      const message = JSON.parse(buffer.subarray(0, end).toString('utf8'));
      buffer = buffer.subarray(end + 1);
      if (message.id && pending.has(message.id)) {
        const { resolve, reject } = pending.get(message.id);
        pending.delete(message.id);
        if (message.error) reject(new Error(JSON.stringify(message.error)));
        else resolve(message.result);
      } else if (message.method) {
        for (const listener of listeners) listener(message);
      }
    }
  });
  child.on('exit', () => {
    for (const { reject } of pending.values()) reject(new Error('chromium ended: ' + stderr));
  });
  const send = (method, params = {}, sessionId) =>
    new Promise((resolve, reject) => {
      const id = next++;
      pending.set(id, { resolve, reject });
      child.stdio[3].write(JSON.stringify({ id, method, params, sessionId }) + '\0');
    });
  // Closed through the pipe, so that it ends its helper processes and its profile before the
  // folder is removed.
  closeBrowser = () => send('Browser.close');
  const { targetId } = await send('Target.createTarget', { url: 'about:blank' });
  const { sessionId } = await send('Target.attachToTarget', { targetId, flatten: true });
  const tab = (method, params) => send(method, params, sessionId);
  listeners.push((m) => {
    if (m.sessionId === sessionId && m.method === 'Network.requestWillBeSent') requests.push(m.params.request);
    if (m.sessionId === sessionId && m.method === 'Fetch.requestPaused') paused.push(m.params);
  });
  await tab('Page.enable');
  await tab('Network.enable');
  await tab('Emulation.setDeviceMetricsOverride', { width: 1440, height: 1000, deviceScaleFactor: 1, mobile: false });
  const evaluate = async (expression) => {
    const answer = await tab('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true });
    if (answer.exceptionDetails) throw new Error('page script failed: ' + JSON.stringify(answer.exceptionDetails));
    return answer.result.value;
  };
  let changes = 0;
  return {
    requests,
    paused, // requests held while the tab's Fetch domain is enabled
    tab,
    evaluate,
    // Runs a change in the page once no chart is being drawn, and gives the requests sent
    // after it. The tab reports its requests in the order it sends them, so a marker request
    // sent in the same turn of the page's script, just before the change, divides those the
    // change caused from any sent before it, however late their reports come.
    change: async (what, script) => {
      const marker = '/ui/assets/icon.svg?change=' + ++changes;
      await until('no chart being drawn, to change ' + what, () => evaluate(`(() => {
        if (document.querySelector('article.chart[data-state=pending]')) return false;
        fetch('${marker}', { cache: 'no-store' }).catch(() => {});
        ${script};
        return true;
      })()`));
      return () => {
        const at = requests.findIndex((r) => r.url.endsWith(marker));
        if (at < 0) throw new Error('the marker request of ' + what + ' was never reported');
        return requests.slice(at + 1);
      };
    },
    // A new document each time: the mark left on the old one tells them apart.
    open: async (url) => {
      await evaluate('window.leftBehind = true');
      await tab('Page.navigate', { url });
      await until('the page to load ' + url, () => evaluate('!window.leftBehind && document.readyState === "complete" && document.body && document.body.dataset.state !== "loading" && document.body.dataset.state'));
    },
    screenshot: async (file) => {
      const { data } = await tab('Page.captureScreenshot', { format: 'png' });
      writeFileSync(file, Buffer.from(data, 'base64'));
    },
  };
}

const chartQueries = (requests) =>
  requests.filter((r) => r.url.includes('/api/v2/chart/api?')).map((r) => new URL(r.url).searchParams.get('q'));

// Every chart of the page done, and how each one ended.
const chartStates = `[...document.querySelectorAll('article.chart')].map((card) => {
  const canvas = card.querySelector('canvas');
  const chart = canvas && window.Chart && Chart.getChart(canvas);
  return {
    type: card.dataset.chartType,
    state: card.dataset.state,
    points: chart ? chart.data.datasets.reduce((n, d) => n + d.data.length, 0) : 0,
    rows: card.querySelectorAll('table.data tbody tr').length,
    text: card.querySelector('.body').textContent,
    card: card.textContent,
    html: card.querySelector('.body').innerHTML,
  };
})`;

// Every chart in view drawn for the page's latest window and parameters, and none drawing.
const inViewCurrent = `[...document.querySelectorAll('article.chart')].filter((card) => {
  const box = card.getBoundingClientRect();
  return box.bottom > 0 && box.top < innerHeight;
}).every((card) => card.dataset.state !== 'pending' && card.dataset.generation === document.body.dataset.generation)`;

async function allDrawn(browser) {
  return until('every chart to be drawn', async () => {
    const [states, current] = await browser.evaluate(`[${chartStates}, ${inViewCurrent}]`);
    return states.length > 0 && states.every((s) => s.state !== 'pending') && current && states;
  });
}

async function scrolledThrough(browser) {
  // Charts are drawn as they come into view: look at each of them in turn until it is.
  const count = await browser.evaluate(`document.querySelectorAll('article.chart').length`);
  for (let i = 0; i < count; i++) {
    await browser.evaluate(`document.querySelectorAll('article.chart')[${i}].scrollIntoView()`);
    await until('chart ' + i + ' to be drawn in view', () => browser.evaluate(`document.querySelectorAll('article.chart')[${i}].dataset.state !== 'pending'`));
  }
  await browser.evaluate('window.scrollTo(0, 0)');
}

function dashboardCharts(config) {
  const dashboard = Object.values(config.resource.orvant_dashboard)[0];
  return dashboard.section.flatMap((s) => s.row.flatMap((r) => r.chart));
}

async function main() {
  const sandbox = await startSandbox();
  const dashboards = readFileSync(args.dashboards, 'utf8');
  apply(sandbox, dashboards, 'dashboards');
  apply(sandbox, readFileSync(args.quickstart, 'utf8'), 'quickstart');
  apply(sandbox, readFileSync(args.alerting, 'utf8'), 'alerting');
  const declared = dashboardCharts(JSON.parse(dashboards));
  const origin = 'https://' + sandbox.address;
  check(sandbox.link === origin + '/ui/#token=' + sandbox.token, 'the sandbox prints the page link with the token in its fragment');

  const browser = await startBrowser(sandbox.certificate);

  // The lists.
  await browser.open(sandbox.link);
  const listed = await browser.evaluate(`[...document.querySelectorAll('li[data-object]')].map((li) => li.dataset.object + ': ' + li.querySelector('a').textContent)`);
  if (!listed.length) console.log('the page shows: ' + (await browser.evaluate(`document.body.dataset.state + ': ' + document.querySelector('main').textContent`)));
  check(listed.includes('dashboard: Web tier'), 'the dashboard is listed');
  check(listed.includes('alert: Quickstart: CPU rate high'), 'the alert is listed');
  check(listed.includes('derived_metric: quickstart.cpu.rate'), 'the derived metric is listed');
  check(listed.includes('user_group: Everyone'), 'the default user group is listed');
  const shownAfterSearch = await browser.evaluate(`(() => {
    const box = document.querySelector('input.search');
    box.value = 'web tier';
    box.dispatchEvent(new Event('input'));
    return [...document.querySelectorAll('li[data-object]')].filter((li) => !li.hidden).map((li) => li.querySelector('a').textContent);
  })()`);
  check(JSON.stringify(shownAfterSearch) === JSON.stringify(['Web tier']), 'the search box keeps only the matching objects: ' + JSON.stringify(shownAfterSearch));
  const alertLinks = await browser.evaluate(`Object.fromEntries([...document.querySelectorAll('li[data-object=alert] a')].map((a) => [a.textContent, a.getAttribute('href')]))`);
  const alertLink = alertLinks['Quickstart: CPU rate high'];

  // The dashboard, opened at its own address.
  browser.requests.length = 0;
  await browser.open(origin + '/ui/dashboard/web-tier#token=' + sandbox.token);
  const title = await browser.evaluate(`document.querySelector('h1').textContent + ' | ' + document.querySelector('main > p.description').textContent`);
  check(title === 'Web tier | Traffic, latency and hosts of the web tier, by environment.', 'the dashboard shows its name and description: ' + title);
  const toc = await browser.evaluate(`[...document.querySelectorAll('nav.toc button')].map((b) => b.textContent)`);
  check(JSON.stringify(toc) === '["Traffic","Hosts"]', 'the table of contents lists the sections');
  await scrolledThrough(browser);
  const states = await allDrawn(browser);
  check(states.length === declared.length, `every declared chart has its place (${states.length} of ${declared.length})`);
  for (const [i, state] of states.entries()) {
    const name = declared[i] && declared[i].name;
    const drawnWithData = state.state === 'drawn' && (state.points > 0 || state.rows > 0 || (state.type === 'markdown' && state.text.length > 0));
    check(drawnWithData, `chart "${name}" (${state.type}) is drawn with data: ${JSON.stringify({ state: state.state, points: state.points, rows: state.rows })}`);
  }
  const markdown = states.find((s) => s.type === 'markdown');
  check(markdown && markdown.html.includes('<h2>When the error ratio climbs</h2>') && markdown.html.includes('<ol>'), 'the markdown chart is rendered');
  const queries = chartQueries(browser.requests);
  check(queries.length > 0 && queries.every((q) => !q.includes('${')), 'every query sent has its parameters substituted');
  check(queries.some((q) => q.includes('env=production and region=eu-west')), 'the default parameter values are in the queries');
  check(!queries.some((q) => q.startsWith('percentile(99.9')), 'a disabled source is not queried');
  check(browser.requests.filter((r) => r.url.startsWith(origin + '/api/')).every((r) => r.headers.Authorization === 'Bearer ' + sandbox.token),
    'every API request carries the bearer token');
  check(browser.requests.every((r) => r.url.startsWith(origin) || r.url.startsWith('data:') || r.url === 'about:blank'), 'the page asks nothing of any other origin');

  // A parameter changes the queries.
  const pick = (selector, value) => `const select = document.querySelector('${selector}');
    select.value = '${value}';
    select.dispatchEvent(new Event('change'))`;
  await allDrawn(browser);
  const afterStaging = await browser.change('the environment', pick('select[data-parameter=env]', 'staging'));
  await allDrawn(browser);
  const staged = chartQueries(afterStaging());
  check(staged.some((q) => q.includes('env=staging')) && !staged.some((q) => q.includes('env=production')),
    'after the change the queries ask for the new value, none for the old: ' + JSON.stringify(staged.filter((q) => !q.includes('env=staging'))));
  await browser.change('the environment back', pick('select[data-parameter=env]', 'production'));
  await allDrawn(browser);
  const screenshot = join(args.out, 'sandbox-page.png');
  await browser.screenshot(screenshot);
  if (args.screenshot) copyFileSync(screenshot, args.screenshot);

  // The window changes the queries' span.
  const afterWeek = await browser.change('the window', pick('#window', '604800'));
  await allDrawn(browser);
  const spans = afterWeek().filter((r) => r.url.includes('/api/v2/chart/api?')).map((r) => new URL(r.url).searchParams)
    .map((p) => Number(p.get('e')) - Number(p.get('s')));
  const shownWindows = await browser.evaluate(`[...new Set([...document.querySelectorAll('article.chart')].filter((card) => {
    const box = card.getBoundingClientRect();
    return box.bottom > 0 && box.top < innerHeight;
  }).filter((card) => card.dataset.window).map((card) => card.dataset.window))]`);
  check(spans.length > 0 && spans.every((s) => s === 604800) && JSON.stringify(shownWindows) === '["604800"]',
    'the window picked is the span of the queries: ' + JSON.stringify({ spans: [...new Set(spans)], shownWindows }));

  // The alert.
  await browser.open(origin + alertLink);
  const facts = await browser.evaluate(`document.querySelector('dl.facts').textContent`);
  check(facts.includes('ts(quickstart.cpu.rate) > 80') && facts.includes('WARN'), 'the alert shows its condition and severity');
  const alertChart = await allDrawn(browser);
  check(alertChart.length === 1 && alertChart[0].points > 0, 'the alert draws its display expression');
  await answersOutOfTurn(browser, pick);
  await browser.open(origin + alertLinks['Alerting example: CPU high']);
  const target = await browser.evaluate(`(() => {
    const a = document.querySelector('dl.facts a[href^="/ui/alert_target/"]');
    return a && a.getAttribute('href').split('#')[0];
  })()`);
  check(!!target, 'the alert links the target it names');
  await browser.open(origin + target + '#token=' + sandbox.token);
  check((await browser.evaluate(`document.querySelector('h1').textContent`)) === 'Alerting example: ops webhook', 'the linked target opens');
  const targetId = decodeURIComponent(target.split('/').pop());
  const threshold = await post(sandbox, '/api/v2/alert', {
    name: 'threshold', alertType: 'THRESHOLD', minutes: 5, displayExpression: 'ts(load)',
    conditions: { severe: 'ts(load) > 9', warn: 'ts(load) > 5' }, targets: { severe: 'target:' + targetId },
  });
  await browser.open(origin + '/ui/alert/' + threshold.id + '#token=' + sandbox.token);
  const levels = await browser.evaluate(`[...document.querySelectorAll('dl.facts dt')].map((dt) => dt.textContent + '=' + dt.nextElementSibling.textContent)`);
  check(levels.includes('severe condition=ts(load) > 9') && levels.includes('warn condition=ts(load) > 5') &&
    levels.includes('severe targets=target:' + targetId) && levels.includes('warn targets=none'), 'a threshold alert shows its levels: ' + JSON.stringify(levels));

  // A wrong token, and none.
  for (const [url, what] of [[origin + '/ui/#token=wrong', 'a wrong token'], [origin + '/ui/dashboard/web-tier', 'no token']]) {
    browser.requests.length = 0;
    await browser.open(url);
    const shown = await browser.evaluate(`({ state: document.body.dataset.state, text: document.querySelector('main').textContent, objects: document.querySelectorAll('li[data-object], article.chart').length })`);
    check(shown.state === 'not-authorised' && shown.text.includes('not authorised') && shown.objects === 0, what + ' shows "not authorised" and no data');
  }

  await hostileObjects(sandbox, browser, origin);
  if (args.large) await measureLarge(sandbox, browser, origin);
}

// The answer for a window picked and then replaced comes while the next is awaited: it is not
// drawn. Chart queries are held in the browser and let go one at a time.
async function answersOutOfTurn(browser, pick) {
  await browser.tab('Fetch.enable', { patterns: [{ urlPattern: '*/api/v2/chart/api?*' }] });
  const held = (span) => until('a query over ' + span + ' s to be held', () => browser.paused.find((p) => {
    const params = new URL(p.request.url).searchParams;
    return Number(params.get('e')) - Number(params.get('s')) === span;
  }));
  const shown = `(() => {
    const card = document.querySelector('article.chart');
    const chart = Chart.getChart(card.querySelector('canvas'));
    return { state: card.dataset.state, span: chart ? chart.scales.x.max - chart.scales.x.min : null };
  })()`;
  await browser.change('the window to a day', pick('#window', '86400'));
  const day = await held(86400);
  await browser.evaluate(pick('#window', '604800'));
  await browser.tab('Fetch.continueRequest', { requestId: day.requestId });
  const week = await held(604800);
  const meanwhile = await browser.evaluate(shown);
  await browser.tab('Fetch.continueRequest', { requestId: week.requestId });
  await browser.tab('Fetch.disable');
  await allDrawn(browser);
  const last = await browser.evaluate(shown);
  check(meanwhile.state === 'pending' && meanwhile.span === 3600 && last.state === 'drawn' && last.span === 604800,
    'an answer for a window no longer picked is not drawn: ' + JSON.stringify({ meanwhile, last }));
}

function post(sandbox, path, body) {
  return new Promise((resolve, reject) => {
    const [host, port] = sandbox.address.split(':');
    const request = https.request({
      host, port, path, method: 'POST', ca: readFileSync(sandbox.certificate),
      headers: { Authorization: 'Bearer ' + sandbox.token, 'Content-Type': 'application/json' },
    }, (answer) => {
      let text = '';
      answer.on('data', (d) => (text += d));
      answer.on('end', () => (answer.statusCode === 200 ? resolve(JSON.parse(text).response) : reject(new Error(path + ': ' + text))));
    });
    request.on('error', reject);
    request.end(JSON.stringify(body));
  });
}

// Objects the plug-in would not make but the service could hold: markup in a markdown chart,
// a source the service refuses, and a secret the service never returns.
async function hostileObjects(sandbox, browser, origin) {
  const markdown = '<img src=x onerror="document.title=1"><script>document.title=2</script>\n\n' +
    '[bad](javascript:document.title=3) [good](https://example.org/runbook) **bold**';
  await post(sandbox, '/api/v2/dashboard', {
    name: 'Hostile', url: 'hostile', sections: [{ name: 'S', rows: [{ name: '', heightFactor: 50, charts: [
      { name: 'notes', sources: [], chartSettings: { type: 'markdown-widget', plainMarkdownContent: markdown } },
      { name: 'unanswerable', sources: [{ name: 'empty', query: '' }], chartSettings: { type: 'line' } },
    ] }] }],
  });
  await browser.open(origin + '/ui/dashboard/hostile#token=' + sandbox.token);
  const states = await allDrawn(browser);
  const notes = await browser.evaluate(`(() => {
    const body = document.querySelector('article.chart .markdown');
    return { title: document.title, markup: body.querySelectorAll('img, script').length, text: body.textContent,
             links: [...body.querySelectorAll('a')].map((a) => a.getAttribute('href')) };
  })()`);
  check(notes.markup === 0 && notes.text.includes('<img src=x') && notes.title === 'orvant-sandbox', 'markup in markdown is shown as text, never run');
  check(JSON.stringify(notes.links) === '["https://example.org/runbook"]', 'only http(s) links are kept: ' + JSON.stringify(notes.links));
  check(states[1].state === 'error' && states[1].text.includes('the query parameter "q" (the query) is required'),
    'a query the sandbox refuses shows its message: ' + states[1].text);

  // The chart types the example does not have, and one the page does not know.
  const chart = (name, type, sources, settings = {}) => ({ name, units: 'ms', summarization: 'LAST', sources, chartSettings: { type, ...settings } });
  const source = (name, query, more = {}) => ({ name, query, ...more });
  await post(sandbox, '/api/v2/dashboard', {
    name: 'Shapes', url: 'shapes', sections: [{ name: 'S', rows: [{ name: '', heightFactor: 50, charts: [
      chart('stacked', 'stacked-area', [source('a', 'ts(a)'), source('b', 'ts(b)')], { stackType: 'expand' }),
      chart('scatter', 'scatterplot', [source('x', 'ts(x)', { scatterPlotSource: 'X' }), source('y', 'ts(y)', { scatterPlotSource: 'Y' })]),
      chart('stat', 'sparkline', [source('s', 'ts(s)')], { sparklineValueTextMapThresholds: [0], sparklineValueTextMapText: ['fine'] }),
      chart('pie', 'pie', [source('p', 'ts(p)')]),
    ] }] }],
  });
  await browser.open(origin + '/ui/dashboard/shapes#token=' + sandbox.token);
  const shapes = await allDrawn(browser);
  check(shapes.every((s) => s.state === 'drawn' && s.points > 0), 'stacked area, scatter, single stat and an unknown type are drawn: ' + JSON.stringify(shapes.map((s) => [s.type, s.state, s.points])));
  const shares = await browser.evaluate(`(() => {
    const [a, b] = Chart.getChart(document.querySelector('article.chart canvas')).data.datasets;
    return a.data.every((p, i) => Math.abs(p.y + b.data[i].y - 1) < 1e-9);
  })()`);
  check(shares, 'an expanded stack draws shares that add up to one');
  check(shapes[2].text.includes('fine') && shapes[3].card.includes('a pie chart, drawn here as lines'), 'the text map of a single stat, and the note on an unknown type');

  // Charts are drawn as they come into view.
  const many = [];
  for (let r = 0; r < 50; r++) many.push({ name: '', heightFactor: 50, charts: [chart('c' + r, 'line', [source('s', 'ts(m' + r + ')')])] });
  await post(sandbox, '/api/v2/dashboard', { name: 'Many', url: 'many', sections: [{ name: 'S', rows: many }] });
  await browser.open(origin + '/ui/dashboard/many#token=' + sandbox.token);
  await until('the first chart', () => browser.evaluate(`document.querySelector('article.chart').dataset.state === 'drawn'`));
  const drawnAtFirst = await browser.evaluate(`document.querySelectorAll('article.chart[data-state=drawn]').length`);
  check(drawnAtFirst < 50, `only the charts near the view are drawn at first (${drawnAtFirst} of 50)`);
  await browser.evaluate(`document.querySelectorAll('article.chart')[49].scrollIntoView()`);
  const last = await until('the last chart once in view', () => browser.evaluate(`document.querySelectorAll('article.chart')[49].dataset.state !== 'pending' && document.querySelectorAll('article.chart')[49].dataset.state`));
  check(last === 'drawn', 'the last chart is drawn once it is in view');

  // A user is answered without the envelope.
  await post(sandbox, '/api/v2/user?sendEmail=false', { emailAddress: 'ann@example.com', groups: [], userGroups: [] });
  await browser.open(origin + '/ui/user/ann%40example.com#token=' + sandbox.token);
  const user = await browser.evaluate(`document.querySelector('h1').textContent + ' ' + document.querySelector('pre.json').textContent.includes('"customer": "sandbox"')`);
  check(user === 'ann@example.com true', 'a user opens at its address: ' + user);

  const integration = await post(sandbox, '/api/v2/cloudintegration', { name: 'nr', service: 'NEWRELIC', newRelic: { apiKey: 'very-secret-key' } });
  await browser.open(origin + '/ui/cloud_integration/' + integration.id + '#token=' + sandbox.token);
  const shown = await browser.evaluate(`document.documentElement.outerHTML`);
  check(!shown.includes('very-secret-key') && shown.includes('never returns them: apiKey'), 'a secret the service never returns is not shown');
  await browser.open(origin + '/ui/cloud_integration/#token=' + sandbox.token);
  const listed = await browser.evaluate(`document.documentElement.outerHTML`);
  check(listed.includes('>nr<') && !listed.includes('very-secret-key'), 'nor is it in the list or what its search box looks through');
}

// The benchmarks' dashboard: 50 sections of 10 rows of 5 charts of 3 sources.
function largeDashboard() {
  const section = [];
  for (let s = 0; s < 50; s++) {
    const row = [];
    for (let r = 0; r < 10; r++) {
      const chart = [];
      for (let c = 0; c < 5; c++) {
        const at = `${s}.${r}.${c}`;
        chart.push({
          name: 'chart ' + at, description: 'what chart ' + at + ' shows', units: 'req/s', summarization: 'MEAN',
          source: [0, 1, 2].map((i) => ({ name: 'source ' + i, query: `rate(ts(metric.${at}.${i}, env=$\${env}))`, scatter_plot_source: 'Y' })),
          chart_setting: [{ type: 'line', max: 0.1, min: 0, line_type: 'linear', fixed_legend_enabled: true, fixed_legend_display_stats: ['CURRENT', 'MAX'], sparkline_value_color_map_values_v2: [0.5, 2.5] }],
        });
      }
      row.push({ chart });
    }
    section.push({ name: 'section ' + s, row });
  }
  return { provider: { orvant: {} }, resource: { orvant_dashboard: { large: { name: 'Everything', description: 'every chart there is', url: 'everything', tags: ['bench', 'large'], section } } } };
}

async function measureLarge(sandbox, browser, origin) {
  apply(sandbox, JSON.stringify(largeDashboard()), 'large');
  const opened = Date.now();
  await browser.open(origin + '/ui/dashboard/everything#token=' + sandbox.token);
  const laidOut = Date.now() - opened;
  const firstScreen = await until('the charts in view', () => browser.evaluate(`(() => {
    const cards = [...document.querySelectorAll('article.chart')];
    const inView = cards.filter((c) => c.getBoundingClientRect().top < innerHeight);
    return cards.length === 2500 && inView.length > 0 && inView.every((c) => c.dataset.state === 'drawn') && inView.length;
  })()`));
  const drawnFirst = Date.now() - opened;
  const scrolled = Date.now();
  await browser.evaluate(`document.querySelectorAll('article.chart')[2499].scrollIntoView()`);
  await until('the last chart', () => browser.evaluate(`document.querySelectorAll('article.chart')[2499].dataset.state === 'drawn'`));
  const drawnLast = Date.now() - scrolled;
  const drawnCount = await browser.evaluate(`document.querySelectorAll('article.chart[data-state=drawn]').length`);
  console.log(`large dashboard: 2500 charts laid out in ${laidOut} ms; the ${firstScreen} charts in view drawn after ${drawnFirst} ms; ` +
    `the last chart drawn ${drawnLast} ms after a jump to the end; ${drawnCount} charts drawn in all`);
}

try {
  await main();
} catch (error) {
  failures++;
  console.log('FAILED: ' + (error.stack || error));
} finally {
  if (closeBrowser) await closeBrowser().catch(() => {});
  for (const child of children) child.kill('SIGTERM');
  await Promise.all(children.map((c) => (c.exitCode !== null || c.signalCode !== null ? null : new Promise((r) => c.once('exit', r)))));
  try {
    rmSync(work, { recursive: true, force: true, maxRetries: 5 });
  } catch (error) {
    console.log('note: could not remove ' + work + ': ' + error.message);
  }
}
console.log(`${passes} passed, ${failures} failed`);
process.exit(failures ? 1 : 0);
