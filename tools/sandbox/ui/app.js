'use strict';
// The sandbox's page: reads the objects through the REST API with the token from the page's
// fragment, which stays in this script's memory, and draws them. It only reads: GET of
// objects and charts, POST of searches.
(function () {
  const page = {
    token: null,
    window: 3600,
    generation: 0, // bumped when the window or a parameter changes, so that charts redraw
  };

  // The members the service never gives back; the sandbox keeps them as sent.
  const secretMembers = new Set(['clientSecret', 'gcpJsonKey', 'gcpApiKey', 'apiKey', 'encryptedPassword', 'password']);

  // The kinds of object the page lists, read from the sandbox by kinds().
  let types = [];
  let typeByKey = new Map();

  // A kind as the sandbox describes it, with the page's views of one object of it.
  function kindOf(row) {
    const detail = (o) => {
      const value = row.detail ? o[row.detail] : undefined;
      return (Array.isArray(value) ? value.join(', ') : value) || row.otherwise;
    };
    return {
      key: row.key,
      title: row.title,
      base: row.base,
      search: row.search,
      id: (o) => o.id,
      name: (o) => o[row.name],
      sub: detail,
      groupBy: row.grouped ? detail : null,
    };
  }

  async function kinds() {
    const answer = await fetch('/ui/assets/types.json', { cache: 'no-store', credentials: 'omit' });
    if (!answer.ok) throw new Error('the sandbox did not list its kinds of object: ' + answer.status + ' ' + answer.statusText);
    types = (await answer.json()).map(kindOf);
    typeByKey = new Map(types.map((t) => [t.key, t]));
  }

  const palette = ['#2563c9', '#e0742d', '#2f9e44', '#c2255c', '#7048e8', '#0c8599', '#e8590c', '#5c940d', '#862e9c', '#495057'];

  // ---- DOM ----

  function el(tag, attrs, ...children) {
    const node = document.createElement(tag);
    for (const [name, value] of Object.entries(attrs || {})) {
      if (value === undefined || value === null || value === false) continue;
      if (name === 'class') node.className = value;
      else if (name.startsWith('on')) node.addEventListener(name.slice(2), value);
      else if (name === 'dataset') Object.assign(node.dataset, value);
      else node.setAttribute(name, value === true ? '' : String(value));
    }
    for (const child of children.flat()) {
      if (child === null || child === undefined || child === false) continue;
      node.append(child instanceof Node ? child : document.createTextNode(String(child)));
    }
    return node;
  }

  // The page's own address for a path, the token's fragment kept so that the link opens in
  // another tab too.
  function link(path, text) {
    return el('a', {
      href: path + location.hash,
      onclick: (event) => {
        if (event.button !== 0 || event.ctrlKey || event.metaKey || event.shiftKey || event.altKey) return;
        event.preventDefault();
        history.pushState(null, '', path + location.hash);
        show();
      },
    }, text);
  }

  function objectPath(type, id) {
    return '/ui/' + type.key + '/' + encodeURIComponent(id);
  }

  const main = () => document.getElementById('main');

  function replaceMain(...children) {
    main().replaceChildren(...children.flat(Infinity).filter((c) => c !== null && c !== undefined && c !== false));
  }

  // ---- the REST API ----

  class NotAuthorised extends Error {}

  async function api(method, path, body) {
    const headers = { Authorization: 'Bearer ' + page.token, Accept: 'application/json' };
    if (body !== undefined) headers['Content-Type'] = 'application/json';
    const answer = await fetch(path, {
      method,
      headers,
      body: body === undefined ? undefined : JSON.stringify(body),
      cache: 'no-store',
      credentials: 'omit',
    });
    let json = null;
    try {
      json = await answer.json();
    } catch (_) {
      json = null;
    }
    if (answer.status === 401) throw new NotAuthorised();
    if (!answer.ok) {
      const message = json && json.status && json.status.message;
      throw new Error(message || answer.status + ' ' + answer.statusText);
    }
    return json;
  }

  // Users answer without the envelope, every other kind within it.
  function unwrapped(body) {
    return body && typeof body === 'object' && body.status && 'response' in body ? body.response : body;
  }

  async function everyObject(type) {
    const items = [];
    for (let offset = 0; ; ) {
      const body = await api('POST', '/api/v2/search/' + type.search, { query: null, limit: 1000, offset });
      const found = unwrapped(body);
      items.push(...(found.items || []));
      if (!found.moreItems || (found.items || []).length === 0) return items;
      offset += found.items.length;
    }
  }

  async function getObject(type, id) {
    return unwrapped(await api('GET', type.base + '/' + encodeURIComponent(id)));
  }

  // ---- pages ----

  function notAuthorised() {
    document.body.dataset.state = 'not-authorised';
    replaceMain(
      el('h1', {}, 'not authorised'),
      el('p', { class: 'refused' }, page.token
        ? 'The sandbox refused the token of this link. Open the page with the link that orvant-sandbox printed at its start.'
        : 'This address carries no token. Open the page with the link that orvant-sandbox printed at its start (…/ui/#token=…).'),
    );
  }

  function failure(error) {
    document.body.dataset.state = 'failed';
    replaceMain(el('h1', {}, 'The sandbox did not answer'), el('p', { class: 'refused' }, String(error.message || error)));
  }

  function filterBox(onChange) {
    return el('input', { class: 'search', type: 'search', placeholder: 'Search by name, id or any text', 'aria-label': 'Search', oninput: (e) => onChange(e.target.value.toLowerCase()) });
  }

  function objectList(type, items) {
    const rows = items.map((item) => {
      const id = type.id(item);
      const row = el('li', { dataset: { object: type.key } }, link(objectPath(type, id), type.name(item) || id), el('span', { class: 'sub' }, type.sub(item) || ''));
      row.dataset.text = JSON.stringify(withoutSecrets(item, new Set())).toLowerCase();
      return row;
    });
    return { node: el('ul', { class: 'list' }, rows.length ? rows : el('li', { class: 'note' }, 'none')), rows };
  }

  function typeSection(type, items, heading) {
    const parts = [];
    const rows = [];
    if (type.groupBy) {
      const groups = new Map();
      for (const item of items) {
        const group = type.groupBy(item);
        if (!groups.has(group)) groups.set(group, []);
        groups.get(group).push(item);
      }
      if (groups.size === 0) parts.push(objectList(type, []).node);
      for (const [group, members] of [...groups].sort()) {
        const list = objectList(type, members);
        parts.push(el('h3', {}, group), list.node);
        rows.push(...list.rows);
      }
    } else {
      const list = objectList(type, items);
      parts.push(list.node);
      rows.push(...list.rows);
    }
    return { node: el('section', { dataset: { type: type.key } }, heading, parts), rows };
  }

  function applyFilter(rows, text) {
    for (const row of rows) row.hidden = text !== '' && !row.dataset.text.includes(text);
  }

  async function showLists(only) {
    const shown = only ? [only] : types;
    const lists = await Promise.all(shown.map((type) => everyObject(type)));
    const sections = shown.map((type, i) =>
      typeSection(type, lists[i], el('h2', {}, link('/ui/' + type.key + '/', type.title), ' ', el('span', { class: 'sub' }, '(' + lists[i].length + ')'))));
    const rows = sections.flatMap((s) => s.rows);
    replaceMain(el('h1', {}, only ? only.title : 'Objects in the sandbox'), filterBox((text) => applyFilter(rows, text)), sections.map((s) => s.node));
    document.body.dataset.state = 'ready';
  }

  // What the service would answer: the members it never returns are left out.
  function withoutSecrets(value, removed) {
    if (Array.isArray(value)) return value.map((v) => withoutSecrets(v, removed));
    if (value === null || typeof value !== 'object') return value;
    const copy = {};
    for (const [key, member] of Object.entries(value)) {
      if (secretMembers.has(key)) removed.add(key);
      else copy[key] = withoutSecrets(member, removed);
    }
    return copy;
  }

  function jsonView(object) {
    const removed = new Set();
    const shown = withoutSecrets(object, removed);
    return [
      el('h2', {}, 'JSON'),
      removed.size ? el('p', { class: 'note' }, 'Not shown, since the service never returns them: ' + [...removed].join(', ') + '.') : null,
      el('pre', { class: 'json' }, JSON.stringify(shown, null, 2)),
    ];
  }

  function tagsOf(object) {
    const tags = Array.isArray(object.tags) ? object.tags : (object.tags && object.tags.customerTags) || [];
    return tags.length ? el('div', { class: 'tags' }, tags.map((t) => el('span', { class: 'tag' }, t))) : null;
  }

  async function showObject(type, id) {
    const object = await getObject(type, id);
    const heading = [el('p', { class: 'note' }, link('/ui/' + type.key + '/', type.title)), el('h1', {}, type.name(object) || id)];
    if (type.key === 'dashboard') replaceMain(...heading, ...dashboardView(object), ...jsonView(object));
    else if (type.key === 'alert') {
      const targets = await everyObject(typeByKey.get('alert_target'));
      replaceMain(...heading, ...alertView(object, new Set(targets.map((t) => t.id))), ...jsonView(object));
    }
    else replaceMain(...heading, tagsOf(object), ...jsonView(object));
    document.body.dataset.state = 'ready';
  }

  // ---- charts ----

  // "${name}" in a query becomes the parameter's value, as the service substitutes it;
  // names that no parameter has stay as they are.
  function substituted(query, values) {
    return query.replace(/\$\{([^}]*)\}/g, (whole, name) => (Object.prototype.hasOwnProperty.call(values, name) ? values[name] : whole));
  }

  function granularity(seconds) {
    return seconds <= 86400 ? 'm' : 'h';
  }

  async function chartData(query, span, points) {
    const params = new URLSearchParams({ q: query, s: String(span.start), e: String(span.end), g: granularity(span.end - span.start), p: String(points || 120) });
    return api('GET', '/api/v2/chart/api?' + params.toString());
  }

  // Every series of every enabled source, each with the source it came from; the sources
  // the sandbox refused, with its message.
  async function sourcesData(chart, values, points) {
    // A source without a query is sent too, so that the chart shows the service's refusal.
    const sources = (chart.sources || []).filter((s) => !s.disabled);
    const end = Math.floor(Date.now() / 1000);
    const span = { start: end - page.window, end };
    const answers = await Promise.allSettled(sources.map((s) => chartData(substituted(s.query || '', values), span, points)));
    const series = [];
    const refused = [];
    answers.forEach((answer, i) => {
      const source = sources[i];
      if (answer.status === 'rejected') {
        if (answer.reason instanceof NotAuthorised) throw answer.reason;
        refused.push((source.name || source.query) + ': ' + (answer.reason.message || answer.reason));
        return;
      }
      const list = answer.value.timeseries || [];
      for (const ts of list) {
        series.push({
          source,
          label: list.length > 1 || !source.name ? (source.name ? source.name + ' ' : '') + (ts.label || '') : source.name,
          host: ts.host,
          tags: ts.tags || {},
          points: (ts.data || []).map((p) => ({ x: p[0], y: p[1] })),
        });
      }
      if (answer.value.errorMessage) refused.push((source.name || source.query) + ': ' + answer.value.errorMessage);
    });
    if ((chart.sources || []).length === 0) refused.push('the chart has no sources');
    return { series, refused, span };
  }

  function summary(points, how) {
    const ys = points.map((p) => p.y).filter((y) => typeof y === 'number');
    if (ys.length === 0) return NaN;
    switch ((how || 'MEAN').toUpperCase()) {
      case 'LAST': case 'CURRENT': return ys[ys.length - 1];
      case 'FIRST': return ys[0];
      case 'SUM': return ys.reduce((a, b) => a + b, 0);
      case 'MIN': return Math.min(...ys);
      case 'MAX': return Math.max(...ys);
      case 'COUNT': return ys.length;
      case 'MEDIAN': {
        const sorted = [...ys].sort((a, b) => a - b);
        const mid = sorted.length >> 1;
        return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
      }
      default: return ys.reduce((a, b) => a + b, 0) / ys.length;
    }
  }

  function formatted(value, units, precision) {
    if (!Number.isFinite(value)) return '—';
    const digits = Number.isInteger(precision) ? precision : Math.abs(value) >= 100 ? 0 : 2;
    return value.toFixed(digits) + (units ? ' ' + units : '');
  }

  // The span drawn, not the window picked: a chart keeps its axis until it is redrawn.
  function timeLabel(seconds, span) {
    const d = new Date(seconds * 1000);
    const two = (n) => String(n).padStart(2, '0');
    const clock = two(d.getHours()) + ':' + two(d.getMinutes());
    return span.end - span.start > 86400 ? d.getMonth() + 1 + '/' + d.getDate() + ' ' + clock : clock;
  }

  function colorOf(series, i) {
    return series.source.sourceColor || palette[i % palette.length];
  }

  function lineOptions(settings) {
    switch (settings.lineType) {
      case 'step-before': return { stepped: 'before' };
      case 'step-after': return { stepped: 'after' };
      case 'basis': case 'cardinal': return { tension: 0.4 };
      case 'monotone': return { cubicInterpolationMode: 'monotone' };
      default: return { tension: 0 };
    }
  }

  function numberOr(value) {
    return typeof value === 'number' ? value : undefined;
  }

  function fixedLegend(chart, series, settings) {
    const stats = settings.fixedLegendDisplayStats || [];
    const head = el('tr', {}, el('th', {}, settings.fixedLegendHideLabel ? '' : 'series'), stats.map((s) => el('th', {}, s.toLowerCase())));
    const rows = series.map((s, i) =>
      el('tr', {}, el('td', {}, el('span', { class: 'swatch', dataset: { color: colorOf(s, i) } }), settings.fixedLegendHideLabel ? '' : s.label),
        stats.map((stat) => el('td', {}, formatted(summary(s.points, stat), chart.units)))));
    const table = el('table', { class: 'legend' }, el('thead', {}, head), el('tbody', {}, rows));
    // Colours through the CSSOM: the policy allows no inline style attributes.
    for (const swatch of table.querySelectorAll('.swatch')) swatch.style.background = swatch.dataset.color;
    return table;
  }

  function plotFrame(chart, series, settings) {
    const canvas = el('canvas', { role: 'img', 'aria-label': chart.name });
    const plot = el('div', { class: 'plot' }, canvas);
    if (!settings.fixedLegendEnabled) return { node: plot, canvas };
    const position = (settings.fixedLegendPosition || 'RIGHT').toUpperCase();
    const legend = el('div', { class: 'fixed-legend' }, fixedLegend(chart, series, settings));
    const vertical = position === 'TOP' || position === 'BOTTOM';
    const before = position === 'TOP' || position === 'LEFT';
    return { node: el('div', { class: 'split' + (vertical ? ' vertical' : '') }, before ? [legend, plot] : [plot, legend]), canvas };
  }

  function timeAxis(span) {
    // Round times: every ten minutes of an hour, three hours of a day, a day of a week.
    const length = span.end - span.start;
    const step = length <= 3600 ? 600 : length <= 86400 ? 10800 : 86400;
    return {
      type: 'linear',
      min: span.start,
      max: span.end,
      afterBuildTicks: (axis) => {
        axis.ticks = [];
        for (let t = Math.ceil(span.start / step) * step; t <= span.end; t += step) axis.ticks.push({ value: t });
      },
      ticks: { callback: (v) => timeLabel(v, span) },
    };
  }

  function valueAxis(units, min, max, position) {
    return {
      type: 'linear',
      position: position || 'left',
      min: numberOr(min),
      max: numberOr(max),
      title: { display: !!units, text: units },
    };
  }

  function drawTimeChart(body, chart, series, span, kind) {
    const settings = chart.chartSettings || {};
    const stacked = kind === 'stacked-area';
    const expand = stacked && settings.stackType === 'expand';
    let shown = series;
    if (expand) {
      // Each time's values as shares of their sum.
      const totals = new Map();
      for (const s of series) for (const p of s.points) totals.set(p.x, (totals.get(p.x) || 0) + p.y);
      shown = series.map((s) => ({ ...s, points: s.points.map((p) => ({ x: p.x, y: totals.get(p.x) ? p.y / totals.get(p.x) : 0 })) }));
    }
    const secondary = series.some((s) => s.source.secondaryAxis);
    const frame = plotFrame(chart, shown, settings);
    body.replaceChildren(frame.node);
    const datasets = shown.map((s, i) => ({
      label: s.label,
      data: s.points,
      borderColor: colorOf(s, i),
      backgroundColor: colorOf(s, i) + (stacked ? '99' : '33'),
      fill: stacked ? (i === 0 ? 'origin' : '-1') : false,
      pointRadius: 0,
      borderWidth: 1.5,
      yAxisID: secondary && s.source.secondaryAxis ? 'y1' : 'y',
      ...lineOptions(settings),
    }));
    const scales = { x: timeAxis(span), y: valueAxis(expand ? '' : chart.units, settings.min, settings.max) };
    // A chart's base above 1 asks for a logarithmic scale.
    if (chart.base > 1 && !stacked) scales.y.type = 'logarithmic';
    if (stacked) scales.y.stacked = true;
    if (secondary) scales.y1 = valueAxis(settings.y1Units, settings.y1Min, settings.y1Max, 'right');
    return new Chart(frame.canvas, {
      type: 'line',
      data: { datasets },
      options: {
        animation: false,
        maintainAspectRatio: false,
        parsing: false,
        normalized: true,
        interaction: { mode: 'nearest', axis: 'x', intersect: false },
        scales,
        plugins: {
          legend: { display: false },
          tooltip: { callbacks: { title: (items) => (items.length ? timeLabel(items[0].parsed.x, span) : ''), label: (item) => item.dataset.label + ': ' + formatted(item.parsed.y, chart.units) } },
        },
      },
    });
  }

  // Points of the X source against those of the Y sources at the same times; without an X
  // source, each series against time.
  function drawScatter(body, chart, series, span) {
    const settings = chart.chartSettings || {};
    const xs = series.filter((s) => (s.source.scatterPlotSource || '').toUpperCase() === 'X');
    const ys = series.filter((s) => !xs.includes(s));
    const frame = plotFrame(chart, ys, settings);
    body.replaceChildren(frame.node);
    let datasets;
    let xAxis;
    if (xs.length > 0) {
      const byTime = new Map(xs[0].points.map((p) => [p.x, p.y]));
      datasets = ys.map((s, i) => ({
        label: s.label + ' against ' + xs[0].label,
        data: s.points.filter((p) => byTime.has(p.x)).map((p) => ({ x: byTime.get(p.x), y: p.y })),
        backgroundColor: colorOf(s, i),
      }));
      xAxis = { type: 'linear', min: numberOr(settings.xmin), max: numberOr(settings.xmax), title: { display: true, text: xs[0].label } };
    } else {
      datasets = ys.map((s, i) => ({ label: s.label, data: s.points, backgroundColor: colorOf(s, i) }));
      xAxis = timeAxis(span);
    }
    return new Chart(frame.canvas, {
      type: 'scatter',
      data: { datasets },
      options: {
        animation: false,
        maintainAspectRatio: false,
        parsing: false,
        scales: { x: xAxis, y: valueAxis(chart.units, numberOr(settings.ymin) ?? settings.min, numberOr(settings.ymax) ?? settings.max) },
        plugins: { legend: { display: false } },
      },
    });
  }

  function thresholdIndex(value, thresholds) {
    let index = 0;
    for (const t of thresholds || []) if (value >= t) index++;
    return index;
  }

  // One number, the chart's summarization of its first series, with the sparkline of that
  // series behind or below it.
  function drawSingleStat(body, chart, series, span) {
    const settings = chart.chartSettings || {};
    const first = series[0];
    const value = summary(first.points, chart.summarization);
    let text = (settings.sparklineDisplayPrefix || '') + formatted(value, '', settings.sparklineDecimalPrecision) + (settings.sparklineDisplayPostfix || '');
    if ((settings.sparklineDisplayValueType || '').toUpperCase() === 'LABEL') text = first.label;
    const texts = settings.sparklineValueTextMapText || [];
    if (texts.length) {
      const i = thresholdIndex(value, settings.sparklineValueTextMapThresholds) - 1;
      if (i >= 0 && i < texts.length) text = texts[i];
    }
    const shown = el('span', { class: 'value' }, text);
    const colors = settings.sparklineValueColorMapColors || [];
    const thresholds = settings.sparklineValueColorMapValuesV2 || settings.sparklineValueColorMapValues || [];
    if (colors.length) {
      const color = colors[Math.min(thresholdIndex(value, thresholds), colors.length - 1)];
      if ((settings.sparklineValueColorMapApplyTo || 'TEXT').toUpperCase() === 'BACKGROUND') shown.style.background = color;
      else shown.style.color = color;
    } else if (settings.sparklineDisplayColor) {
      shown.style.color = settings.sparklineDisplayColor;
    }
    const size = (settings.sparklineSize || 'BACKGROUND').toUpperCase();
    const canvas = el('canvas', { role: 'img', 'aria-label': chart.name });
    body.replaceChildren(el('div', { class: 'stat' + (size === 'BOTTOM' ? ' bottom' : '') }, shown, size === 'NONE' ? null : canvas));
    if (size === 'NONE') return null;
    return new Chart(canvas, {
      type: 'line',
      data: { datasets: [{ data: first.points, borderColor: settings.sparklineLineColor || palette[0], backgroundColor: settings.sparklineFillColor || palette[0] + '22', fill: true, pointRadius: 0, borderWidth: 1.5 }] },
      options: { animation: false, maintainAspectRatio: false, parsing: false, scales: { x: { type: 'linear', display: false, min: span.start, max: span.end }, y: { display: false } }, plugins: { legend: { display: false }, tooltip: { enabled: false } } },
    });
  }

  // A row per series: its label, host and tags, and its value over the window or its last
  // minutes.
  function drawTable(body, chart, series) {
    const settings = chart.chartSettings || {};
    const showLabels = settings.showLabels !== false;
    const showHosts = settings.showHosts !== false;
    const tagKeys = new Set();
    for (const s of series) for (const key of Object.keys(s.tags)) tagKeys.add(key);
    let tags = [...tagKeys].sort();
    if (settings.tagMode === 'custom') tags = settings.customTags || [];
    else if (settings.tagMode === 'top' && settings.numTags) tags = tags.slice(0, settings.numTags);
    const windowed = (points) => {
      if (settings.windowing !== 'last' || !settings.windowSize || points.length === 0) return points;
      const from = points[points.length - 1].x - settings.windowSize * 60;
      return points.filter((p) => p.x > from);
    };
    const rows = series.map((s) => ({ s, value: summary(windowed(s.points), chart.summarization) }));
    rows.sort((a, b) => (settings.sortValuesDescending ? b.value - a.value : a.value - b.value));
    const head = el('tr', {}, showLabels ? el('th', {}, 'label') : null, showHosts ? el('th', {}, 'host') : null, tags.map((t) => el('th', {}, t)), el('th', {}, 'value'));
    const lines = rows.map(({ s, value }) =>
      el('tr', {}, showLabels ? el('td', {}, s.label) : null, showHosts ? el('td', {}, s.host || '') : null, tags.map((t) => el('td', {}, s.tags[t] || '')), el('td', { class: 'number' }, formatted(value, chart.units))));
    body.replaceChildren(el('table', { class: 'data' }, el('thead', {}, head), el('tbody', {}, lines)));
    return null;
  }

  function chartKind(chart) {
    const type = ((chart.chartSettings || {}).type || 'line').toLowerCase();
    if (type === 'markdown-widget') return 'markdown';
    if (type === 'scatterplot' || type === 'scatterplot-xy') return 'scatter';
    if (['line', 'stacked-area', 'table', 'sparkline'].includes(type)) return type;
    return 'line';
  }

  // A chart card: drawn when it comes into view, again when the window or a parameter
  // changes while it is in view, or later when it comes back.
  function chartCard(chart, values, observer) {
    const kind = chartKind(chart);
    const body = el('div', { class: 'body' });
    const declared = ((chart.chartSettings || {}).type || 'line').toLowerCase();
    const card = el('article', { class: 'chart', dataset: { chartType: kind, state: 'pending' } },
      el('h3', {}, chart.name || '(no name)', chart.units ? el('span', { class: 'sub' }, ' (' + chart.units + ')') : null),
      chart.description ? el('p', { class: 'about' }, chart.description) : null,
      kind === 'line' && declared !== 'line' ? el('p', { class: 'about' }, 'a ' + declared + ' chart, drawn here as lines') : null,
      body);
    let drawn = null; // the Chart instance
    let generation = -1;
    let visible = false;
    let running = false;
    // What the card shows: the generation and the span of its answers, for whoever must know
    // that a change has been drawn.
    const settle = (state, span) => {
      card.dataset.state = state;
      card.dataset.generation = String(generation);
      if (span) card.dataset.window = String(span.end - span.start);
      else delete card.dataset.window;
    };
    card.draw = async () => {
      if (running || generation === page.generation) return;
      running = true;
      generation = page.generation;
      const before = card.dataset.state;
      card.dataset.state = 'pending';
      try {
        if (kind === 'markdown') {
          body.replaceChildren(window.renderMarkdown((chart.chartSettings || {}).plainMarkdownContent || ''));
          settle('drawn');
          return;
        }
        if (typeof Chart === 'undefined' && kind !== 'table') throw new Error('the charting library is not installed: /ui/assets/chart.min.js is missing (Debian package libjs-chart.js)');
        const { series, refused, span } = await sourcesData(chart, values, kind === 'sparkline' ? 60 : 120);
        // The window or a parameter changed while the answers came: they are no longer what
        // was picked, so they are not drawn over the card. It is drawn again below if in
        // view, else when it comes back.
        if (generation !== page.generation) {
          card.dataset.state = before;
          return;
        }
        if (drawn) {
          drawn.destroy();
          drawn = null;
        }
        if (series.length === 0) {
          body.replaceChildren(el('p', { class: 'failure' }, refused.join('\n') || 'no data for this window'));
          settle('error', span);
          return;
        }
        const draw = { line: drawTimeChart, 'stacked-area': drawTimeChart, scatter: drawScatter, table: drawTable, sparkline: drawSingleStat }[kind];
        drawn = draw(body, chart, series, span, kind);
        if (refused.length) body.append(el('p', { class: 'failure' }, refused.join('\n')));
        settle('drawn', span);
      } catch (error) {
        if (error instanceof NotAuthorised) return notAuthorised();
        if (generation !== page.generation) {
          card.dataset.state = before;
          return;
        }
        body.replaceChildren(el('p', { class: 'failure' }, String(error.message || error)));
        settle('error');
      } finally {
        running = false;
        // A change that came while this one was drawing.
        if (visible && generation !== page.generation) card.draw();
      }
    };
    card.seen = (isVisible) => {
      visible = isVisible;
      if (visible) card.draw();
    };
    card.changed = () => {
      if (visible) card.draw();
    };
    observer.observe(card);
    return card;
  }

  // The page's generation is shown on its body beside each card's, so that a change can be
  // seen to be drawn.
  function nextGeneration() {
    page.generation++;
    document.body.dataset.generation = String(page.generation);
  }

  function parameterValues(dashboard) {
    const values = {};
    for (const [name, detail] of Object.entries(dashboard.parameterDetails || {})) values[name] = detail.defaultValue || '';
    return values;
  }

  function parameterBar(dashboard, values, onChange) {
    const selectors = [];
    for (const [name, detail] of Object.entries(dashboard.parameterDetails || {})) {
      if (detail.hideFromView) continue;
      const choices = Object.entries(detail.valuesToReadableStrings || {});
      let input;
      if (choices.length) {
        input = el('select', { name, dataset: { parameter: name } }, choices.map(([value, readable]) => el('option', { value, selected: value === values[name] }, readable || value)));
        if (!choices.some(([value]) => value === values[name])) input.prepend(el('option', { value: values[name], selected: true }, values[name]));
      } else {
        input = el('input', { name, value: values[name], dataset: { parameter: name } });
      }
      input.addEventListener('change', () => {
        values[name] = input.value;
        onChange();
      });
      selectors.push(el('label', {}, (detail.label || name) + ' ', input));
    }
    return selectors.length ? el('div', { class: 'params' }, selectors) : null;
  }

  function rowHeight(row) {
    const factor = row.heightFactor > 0 ? row.heightFactor : 50;
    return Math.max(140, Math.round(factor * 5)) + 'px';
  }

  function dashboardView(dashboard) {
    const values = parameterValues(dashboard);
    const cards = [];
    const observer = new IntersectionObserver((entries) => {
      for (const entry of entries) entry.target.seen(entry.isIntersecting);
    }, { rootMargin: '300px 0px' });
    const redraw = () => {
      nextGeneration();
      for (const card of cards) card.changed();
    };
    const sections = (dashboard.sections || []).map((section, s) => {
      const heading = el('h2', { id: 'section-' + s }, section.name || 'Section ' + (s + 1));
      const rows = (section.rows || []).map((row) => {
        const node = el('div', { class: 'row' }, (row.charts || []).map((chart) => {
          const card = chartCard(chart, values, observer);
          cards.push(card);
          return card;
        }));
        node.style.height = rowHeight(row);
        return node;
      });
      return el('section', { class: 'dashboard-section' }, heading, rows);
    });
    page.redraw = redraw;
    const toc = dashboard.displaySectionTableOfContents && sections.length
      ? el('nav', { class: 'toc' }, 'Sections: ', (dashboard.sections || []).map((section, s) =>
        el('button', { type: 'button', onclick: () => document.getElementById('section-' + s).scrollIntoView() }, section.name || 'Section ' + (s + 1))))
      : null;
    return [
      dashboard.description ? el('p', { class: 'description' }, dashboard.description) : null,
      tagsOf(dashboard),
      dashboard.displayQueryParameters !== false ? parameterBar(dashboard, values, redraw) : null,
      toc,
      sections.length ? sections : el('p', { class: 'note' }, 'This dashboard has no sections.'),
    ];
  }

  // An alert target's id, alone or as "target:<id>", links to the target; anything else (an
  // address) is shown as it is.
  function targetLinks(text, targetIds) {
    const parts = String(text || '').split(',').map((t) => t.trim()).filter(Boolean);
    if (parts.length === 0) return 'none';
    return parts.flatMap((part, i) => {
      const id = part.startsWith('target:') ? part.slice('target:'.length) : part;
      const node = targetIds.has(id) ? link(objectPath(typeByKey.get('alert_target'), id), part) : part;
      return i ? [', ', node] : [node];
    });
  }

  function alertView(alert, targetIds) {
    const facts = [];
    const fact = (name, ...value) => facts.push(el('dt', {}, name), el('dd', {}, ...value));
    const levels = ['severe', 'warn', 'info', 'smoke'];
    const threshold = alert.alertType === 'THRESHOLD' || (alert.conditions && Object.keys(alert.conditions).length);
    fact('kind', threshold ? 'threshold' : 'classic');
    if (threshold) {
      for (const level of levels) {
        if (!alert.conditions || !alert.conditions[level]) continue;
        fact(level + ' condition', alert.conditions[level]);
        fact(level + ' targets', targetLinks(alert.targets && alert.targets[level], targetIds));
      }
    } else {
      fact('condition', alert.condition || '');
      fact('severity', alert.severity || '');
      fact('targets', targetLinks(alert.target, targetIds));
    }
    fact('display expression', alert.displayExpression || '(none)');
    fact('minutes', String(alert.minutes ?? ''));
    if (alert.resolveAfterMinutes) fact('resolve after minutes', String(alert.resolveAfterMinutes));
    if (alert.additionalInformation) fact('additional information', alert.additionalInformation);
    const expression = alert.displayExpression || alert.condition;
    const nodes = [tagsOf(alert), el('dl', { class: 'facts' }, facts)];
    if (expression) {
      const observer = new IntersectionObserver((entries) => {
        for (const entry of entries) entry.target.seen(entry.isIntersecting);
      });
      const card = chartCard({ name: alert.displayExpression ? 'Display expression' : 'Condition', sources: [{ name: expression, query: expression }], chartSettings: { type: 'line' } }, {}, observer);
      const row = el('div', { class: 'row alert-chart' }, card);
      page.redraw = () => {
        nextGeneration();
        card.changed();
      };
      nodes.push(el('h2', {}, 'Chart'), row);
    }
    return nodes;
  }

  // ---- routing ----

  function typesNav() {
    document.getElementById('types').replaceChildren(...types.map((type) => link('/ui/' + type.key + '/', type.title)));
    const home = document.getElementById('home');
    home.replaceWith(Object.assign(link('/ui/', 'orvant-sandbox'), { id: 'home', className: 'brand' }));
  }

  async function show() {
    document.body.dataset.state = 'loading';
    document.body.dataset.generation = String(page.generation);
    page.redraw = null;
    if (!page.token) return notAuthorised();
    const segments = location.pathname.split('/').slice(2).map((s) => decodeURIComponent(s));
    const type = segments[0] ? typeByKey.get(segments[0]) : null;
    try {
      if (!segments[0]) await showLists(null);
      else if (!type) replaceMain(el('h1', {}, 'Nothing here'), el('p', {}, 'The page has no kind of object named "' + segments[0] + '".'), link('/ui/', 'All objects'));
      else if (!segments[1]) await showLists(type);
      else await showObject(type, segments.slice(1).join('/'));
    } catch (error) {
      if (error instanceof NotAuthorised) notAuthorised();
      else failure(error);
    }
    // The window matters only where charts are drawn.
    document.getElementById('window-picker').hidden = !page.redraw;
  }

  function readToken() {
    const found = /(?:^#|&)token=([^&]*)/.exec(location.hash);
    if (!found) return null;
    try {
      return decodeURIComponent(found[1]);
    } catch (_) {
      return null;
    }
  }

  async function start() {
    page.token = readToken();
    try {
      await kinds();
    } catch (error) {
      return failure(error);
    }
    typesNav();
    const windowSelect = document.getElementById('window');
    windowSelect.addEventListener('change', () => {
      page.window = Number(windowSelect.value);
      if (page.redraw) page.redraw();
    });
    window.addEventListener('popstate', show);
    window.addEventListener('hashchange', () => {
      page.token = readToken();
      show();
    });
    show();
  }

  start();
})();
