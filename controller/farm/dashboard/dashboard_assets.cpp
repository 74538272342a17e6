#include "controller/farm/dashboard/dashboard_assets.h"

namespace controller::farm {
namespace {

constexpr std::string_view kHead = R"(<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<link rel="stylesheet" href="/app.css">
)";

constexpr std::string_view kScript = R"js('use strict';
// Fills the page from /api/ with text nodes only: nothing that came from a
// marketplace page is ever parsed as HTML.
(function () {
  const csrf = document.querySelector('meta[name="csrf-token"]').content;
  const SVG = 'http://www.w3.org/2000/svg';

  function el(tag, attrs, children) {
    const node = document.createElement(tag);
    for (const [k, v] of Object.entries(attrs || {})) {
      if (k === 'text') node.textContent = v; else node.setAttribute(k, v);
    }
    for (const child of children || []) node.append(child);
    return node;
  }
  function svg(tag, attrs) {
    const node = document.createElementNS(SVG, tag);
    for (const [k, v] of Object.entries(attrs || {})) node.setAttribute(k, String(v));
    return node;
  }
  function when(epoch, now) {
    if (epoch === null || epoch === undefined) return '—';
    const s = now - epoch;
    if (s < 0) return 'in ' + ago(-s);
    return ago(s) + ' ago';
  }
  function ago(s) {
    if (s < 120) return s + ' s';
    if (s < 7200) return Math.round(s / 60) + ' min';
    return Math.round(s / 3600) + ' h';
  }
  function table(headers, rows) {
    return el('table', {}, [
      el('thead', {}, [el('tr', {}, headers.map(h => el('th', {text: h})))]),
      el('tbody', {}, rows.map(r => el('tr', {}, r.map(c => c instanceof Node ? el('td', {}, [c]) : el('td', {text: String(c)})))))
    ]);
  }
  function link(href, text) { return el('a', {href: href, text: text}); }
  function section(id, title, body) {
    return el('section', {id: id}, [el('h2', {text: title})].concat(body));
  }
  function barChart(values, label) {
    const w = 320, h = 80, pad = 22;
    const max = Math.max(1, ...values);
    const chart = svg('svg', {viewBox: `0 0 ${w} ${h + pad}`, role: 'img', 'aria-label': label, class: 'chart'});
    const bw = (w - pad) / values.length;
    values.forEach((v, i) => {
      const bh = (v / max) * h;
      const bar = svg('rect', {x: pad + i * bw, y: h - bh, width: Math.max(1, bw - 1), height: bh});
      const tip = svg('title'); tip.textContent = String(v); bar.append(tip);
      chart.append(bar);
    });
    const top = svg('text', {x: 0, y: 12}); top.textContent = String(max); chart.append(top);
    const zero = svg('text', {x: 0, y: h}); zero.textContent = '0'; chart.append(zero);
    const caption = svg('text', {x: pad, y: h + 18}); caption.textContent = label; chart.append(caption);
    return chart;
  }
  function actionButton(action, id, text) {
    const b = el('button', {type: 'button', id: action + '-' + id, 'data-action': action, 'data-id': String(id), text: text});
    b.addEventListener('click', () => act(action, id, b));
    return b;
  }
  async function act(action, id, button) {
    button.disabled = true;
    const r = await fetch(`/api/actions/${action}/${id}`, {method: 'POST', headers: {'X-CSRF-Token': csrf},
                                                          credentials: 'same-origin'});
    const body = await r.json().catch(() => ({}));
    document.getElementById('message').textContent = body.message || body.error || String(r.status);
    refresh();
  }

  function render(d) {
    const main = document.getElementById('main');
    const j = d.jobs;
    const counts = el('dl', {id: 'job-counts'}, ['pending', 'leased', 'done', 'dead', 'total'].flatMap(s => [
      el('dt', {text: s}), el('dd', {id: 'jobs-' + s, text: String(j[s])})]));
    const rate = d.rate;
    const rates = [
      el('p', {id: 'rate-hour', text: `last hour: ${rate.hour.pages} pages, ${rate.hour.per_minute.toFixed(1)} a minute`}),
      barChart(rate.hour.buckets, 'pages per minute, last hour'),
      el('p', {id: 'rate-day', text: `last day: ${rate.day.pages} pages, ${rate.day.per_minute.toFixed(1)} a minute`}),
      barChart(rate.day.buckets, 'pages per hour, last day'),
    ];
    const workers = table(['worker', 'account', 'state', 'job', 'page', 'last heard'], d.workers.map(w => [
      w.name, w.account, w.state + (w.detail ? ' (' + w.detail + ')' : ''), w.job === null ? '—' : w.job,
      w.page === null ? '—' : (w.page + (w.pages ? ' of ' + w.pages : '')), ago(w.seen_seconds_ago) + ' ago']));
    const waiting = d.waiting.length === 0 ? [el('p', {text: 'none'})] : d.waiting.map(a =>
      el('div', {class: 'waiting'}, [el('strong', {text: a.account}), el('span', {text: ' ' + a.state + ' (' + a.worker + ') '}),
        actionButton('solved', a.id, 'mark solved'),
        a.snapshot_taken_at === null ? el('p', {text: 'no snapshot yet'}) :
          el('img', {class: 'snapshot', alt: 'the agent of ' + a.account, src: '/api/snapshots/' + a.id + '.png?t=' + a.snapshot_taken_at})]));
    const dead = d.dead_jobs.latest.length === 0 ? [el('p', {text: 'none'})] : [
      el('p', {text: d.dead_jobs.count + ' dead'}),
      table(['job', 'url', 'last error', ''], d.dead_jobs.latest.map(x => [link('/job/' + x.id, String(x.id)), x.url, x.error,
        actionButton('retry', x.id, 'retry')]))];
    const unserved = d.unserved_jobs.length === 0 ? [el('p', {text: 'none'})] :
      [table(['job', 'account', 'url', ''], d.unserved_jobs.map(x => [String(x.id), x.account, x.url,
        actionButton('cancel', x.id, 'cancel')]))];
    const empty = d.pages_without_items.count === 0 ? [el('p', {text: 'none'})] : [
      el('p', {text: d.pages_without_items.count + ' pages'}),
      table(['job', 'page', 'stored'], d.pages_without_items.latest.map(x => [String(x.job), String(x.page), when(x.stored_at, d.now)]))];
    const watches = d.watches.length === 0 ? [el('p', {text: 'none'})] : [
      table(['watch', 'name', 'url', 'last run', 'changes', 'next run', ''], d.watches.map(w => [link('/watch/' + w.id, String(w.id)), w.name, w.url,
        when(w.last_run_at, d.now), w.last_changes === null ? '—' : String(w.last_changes),
        w.paused ? 'paused' : when(w.next_run_at, d.now),
        w.paused ? actionButton('resume', w.id, 'resume') : actionButton('pause', w.id, 'pause')]))];
    main.replaceChildren(
      section('jobs', 'Jobs', [counts]),
      section('rate', 'Pages', rates),
      section('waiting', 'Waiting for a person', waiting),
      section('workers', 'Workers', [workers]),
      section('dead', 'Dead jobs', dead),
      section('unserved', 'Pending jobs no worker serves', unserved),
      section('empty', 'Pages without items', empty),
      section('watches', 'Watches', watches));
    document.body.dataset.version = String((Number(document.body.dataset.version) || 0) + 1);
  }

  function num(v, digits) { return v === null || v === undefined ? '—' : Number(v).toFixed(digits === undefined ? 2 : digits).replace(/\.00$/, ''); }
  function stamp(epoch) { return epoch ? new Date(epoch * 1000).toLocaleString() : '—'; }
  function lineChart(points, label) {
    const w = 320, h = 100, pad = 34;
    const values = points.map(p => p[1]).filter(v => v !== null);
    const chart = svg('svg', {viewBox: `0 0 ${w} ${h + 20}`, role: 'img', 'aria-label': label, class: 'chart line'});
    if (values.length === 0) return chart;
    const lo = Math.min(...values), hi = Math.max(...values), span = hi - lo || 1;
    const x = i => pad + (points.length < 2 ? 0 : i * (w - pad - 4) / (points.length - 1));
    const y = v => 6 + (h - 12) * (1 - (v - lo) / span);
    const d = points.map((p, i) => p[1] === null ? '' : `${x(i)},${y(p[1])}`).filter(Boolean).join(' ');
    chart.append(svg('polyline', {points: d}));
    [[hi, 12], [lo, h - 2]].forEach(([v, at]) => { const t = svg('text', {x: 0, y: at}); t.textContent = num(v); chart.append(t); });
    const c = svg('text', {x: pad, y: h + 16}); c.textContent = label; chart.append(c);
    return chart;
  }
  function statistics(p) {
    return [table(['count', 'min', 'Q1', 'median', 'mean', 'Q3', 'max'], [[String(p.count), num(p.min), num(p.q1), num(p.median), num(p.mean), num(p.q3), num(p.max)]]),
            table(['shop', 'items', 'median price', 'sales'], p.shops.map(x => [x.shop, String(x.items), num(x.median_price), num(x.sales, 0)]))];
  }
  // A table whose headers sort it and that a text filters; rows are [cells, searchable text, extra flags].
  function itemsTable(headers, rows, keys, options) {
    const holder = el('div', {id: 'items'});
    const filter = el('input', {type: 'search', id: 'filter', placeholder: 'filter', 'aria-label': 'filter the items'});
    const controls = [filter];
    let hide = null;
    if (options && options.duplicates) {
      hide = el('input', {type: 'checkbox', id: 'hide-duplicates'});
      controls.push(el('label', {}, [hide, document.createTextNode(' hide duplicates')]));
    }
    let order = null, descending = false;
    function draw() {
      const needle = filter.value.toLowerCase();
      let shown = rows.filter(r => (!needle || r.text.toLowerCase().includes(needle)) && !(hide && hide.checked && r.duplicate));
      if (order !== null) {
        shown = shown.slice().sort((a, b) => { const u = a.keys[order], v = b.keys[order];
          const c = (u === null) - (v === null) || (u < v ? -1 : u > v ? 1 : 0); return descending ? -c : c; });
      }
      const t = table(headers, shown.map(r => r.cells));
      t.querySelectorAll('th').forEach((th, i) => {
        th.tabIndex = 0;
        if (i === order) th.setAttribute('aria-sort', descending ? 'descending' : 'ascending');
        th.addEventListener('click', () => { descending = order === i ? !descending : false; order = i; draw(); });
      });
      holder.replaceChildren(el('p', {class: 'count', text: shown.length + ' of ' + rows.length}), t);
    }
    filter.addEventListener('input', draw);
    if (hide) hide.addEventListener('change', draw);
    draw();
    return [el('div', {class: 'controls'}, controls), holder];
  }

  function renderJob(d) {
    const j = d.job;
    const main = document.getElementById('main');
    const pages = table(['page', 'stored', 'bytes', 'items', 'anomaly', 'HTML'], d.pages.map(p => [String(p.page), stamp(p.stored_at),
      String(p.bytes), p.items === null ? '—' : String(p.items), p.anomaly || '', link(`/api/jobs/${j.id}/pages/${p.page}/html`, 'as text')]));
    const rows = d.items.map(i => ({cells: [String(i.page), String(i.position), i.id, i.title, num(i.price), i.shop, num(i.sales, 0),
        i.duplicate_of_page === null ? '' : 'page ' + i.duplicate_of_page],
      keys: [i.page, i.position, i.id, i.title, i.price, i.shop, i.sales, i.duplicate_of_page],
      text: [i.id, i.title, i.shop].join(' '), duplicate: i.duplicate_of_page !== null}));
    main.replaceChildren(
      section('job', 'Job ' + j.id, [el('p', {text: j.url}), el('p', {id: 'job-state', text: j.state + (j.last_error ? ': ' + j.last_error : '')}),
        el('p', {text: `${d.pages.length} of ${j.pages} pages, account ${j.account || 'any'}`}), link('/', 'overview')]),
      section('prices', 'Prices', statistics(d.prices)),
      section('pages', 'Pages', [pages]),
      section('job-items', 'Items', itemsTable(['page', 'pos', 'id', 'title', 'price', 'shop', 'sales', 'duplicate of'], rows, null, {duplicates: true})));
    document.body.dataset.version = String((Number(document.body.dataset.version) || 0) + 1);
  }

  async function showItem(watch, item) {
    const r = await fetch(`/api/watches/${watch}/items/${encodeURIComponent(item)}`);
    if (!r.ok) return;
    const d = await r.json();
    document.getElementById('item-chart').replaceChildren(el('h3', {text: item}), lineChart(d.points, 'price of ' + item + ' by run'));
  }
  function renderWatch(d) {
    const w = d.watch;
    const main = document.getElementById('main');
    const medians = d.runs.slice().reverse().map(r => [r.judged_at, r.median_price]);
    const runs = table(['job', 'judged', 'complete', 'items', 'changes', 'median price'], d.runs.map(r => [link('/job/' + r.job, String(r.job)),
      stamp(r.judged_at), r.complete ? 'yes' : 'no ' + r.reason, String(r.items), String(r.changes), num(r.median_price)]));
    const changes = table(['when', 'kind', 'item', 'title', 'old', 'new'], d.changes.map(c => [stamp(c.at), c.kind, c.item, c.title, num(c.old_price), num(c.new_price)]));
    const rows = d.items.map(i => {
      const b = el('button', {type: 'button', class: 'item', text: i.id});
      b.addEventListener('click', () => showItem(w.id, i.id));
      return {cells: [b, i.title, stamp(i.first_seen_at), num(i.low_price), num(i.price), i.gone ? 'gone' : ''],
              keys: [i.id, i.title, i.first_seen_at, i.low_price, i.price, i.gone], text: i.id + ' ' + i.title};
    });
    main.replaceChildren(
      section('watch', 'Watch ' + w.id + (w.name ? ': ' + w.name : ''), [el('p', {text: w.url}),
        el('p', {text: (w.paused ? 'paused' : 'next run ' + stamp(w.next_run_at)) + `, every ${w.every_s} s, ${w.pages} pages`}),
        w.paused ? actionButton('resume', w.id, 'resume') : actionButton('pause', w.id, 'pause'), link('/', 'overview')]),
      section('trend', 'Median price by run', [lineChart(medians, 'median price, oldest run first'), el('div', {id: 'item-chart'})]),
      section('prices', 'Prices in the last run', statistics(d.prices)),
      section('runs', 'Runs', [runs]),
      section('changes', 'Changes', [changes]),
      section('watch-items', 'Items', itemsTable(['item', 'title', 'first seen', 'lowest', 'current', ''], rows)));
    document.body.dataset.version = String((Number(document.body.dataset.version) || 0) + 1);
  }

  const route = location.pathname.match(/^\/(job|watch)\/(\d+)$/);
  const source = route ? (route[1] === 'job' ? '/api/jobs/' : '/api/watches/') + route[2] : '/api/overview';
  const draw = route ? (route[1] === 'job' ? renderJob : renderWatch) : render;

  let busy = false, again = false;
  async function refresh() {
    if (busy) { again = true; return; }
    busy = true;
    try {
      const r = await fetch(source, {credentials: 'same-origin'});
      // A detail view is drawn once: redrawing would lose the filter and the order.
      if (r.ok && (!route || !document.body.dataset.version)) draw(await r.json());
      document.getElementById('live').textContent = r.ok ? 'live' : 'the farm cannot be read: ' + r.status;
    } catch (e) {
      document.getElementById('live').textContent = 'the dashboard cannot be reached';
    }
    busy = false;
    if (again) { again = false; refresh(); }
  }
  const events = new EventSource('/api/events');
  events.addEventListener('change', refresh);
  events.addEventListener('hello', refresh);
  events.onerror = () => { document.getElementById('live').textContent = 'reconnecting…'; };
})();
)js";

constexpr std::string_view kStyle = R"css(
:root { font-family: system-ui, "Noto Sans CJK SC", "Source Han Sans SC", "PingFang SC", "Microsoft YaHei", sans-serif;
  color: #1d232a; background: #f5f6f8; }
body { margin: 0; }
header { display: flex; justify-content: space-between; align-items: baseline; padding: 0.6rem 1rem;
  background: #24313f; color: #fff; }
header h1 { font-size: 1.1rem; margin: 0; }
#live { font-size: 0.85rem; opacity: 0.85; }
#message { padding: 0 1rem; color: #8a4b00; }
#message:empty { display: none; }
main { display: grid; grid-template-columns: repeat(auto-fit, minmax(24rem, 1fr)); gap: 0.8rem; padding: 0.8rem; }
section { background: #fff; border-radius: 6px; padding: 0.6rem 0.8rem; overflow-x: auto; min-width: 0; }
h2 { font-size: 1rem; margin: 0 0 0.4rem; }
dl { display: grid; grid-template-columns: repeat(5, auto); gap: 0 1rem; margin: 0; }
dt { font-size: 0.8rem; color: #5b6570; grid-row: 1; }
dd { margin: 0; font-size: 1.4rem; font-variant-numeric: tabular-nums; grid-row: 2; }
table { border-collapse: collapse; font-size: 0.85rem; width: 100%; }
th, td { text-align: left; padding: 0.2rem 0.4rem; border-bottom: 1px solid #e3e6ea; }
th { white-space: nowrap; font-weight: 600; color: #5b6570; }
td { overflow-wrap: anywhere; }
button { white-space: nowrap; }
svg.chart { width: 100%; height: auto; max-height: 10rem; }
svg.chart rect { fill: #3b7dd8; }
svg.chart polyline { fill: none; stroke: #3b7dd8; stroke-width: 2; }
.controls { display: flex; gap: 1rem; align-items: center; margin-bottom: 0.4rem; }
button.item { font-size: 0.8rem; }
svg.chart text { font-size: 10px; fill: #5b6570; }
button { font: inherit; padding: 0.1rem 0.6rem; }
.waiting { padding: 0.3rem 0; }
.snapshot { display: block; max-width: 100%; margin-top: 0.3rem; border: 1px solid #ccc; }
form { padding: 1rem; max-width: 24rem; }
@media (max-width: 480px) { main { grid-template-columns: 1fr; padding: 0.4rem; } dl { grid-template-columns: repeat(3, auto); } }
)css";

}  // namespace

std::string indexPage(const std::string& csrfToken) {
  // The token is hex: nothing in it needs escaping.
  return std::string(kHead) + "<meta name=\"csrf-token\" content=\"" + csrfToken + "\">\n" +
         "<title>Farm dashboard</title>\n<script src=\"/app.js\" defer></script></head>\n"
         "<body><header><h1>Farm dashboard</h1><span id=\"live\">connecting…</span></header>\n"
         "<p id=\"message\" role=\"status\"></p><main id=\"main\"></main></body></html>\n";
}

std::string loginPage(bool failed) {
  return std::string(kHead) + "<title>Farm dashboard: log in</title></head><body>\n"
         "<header><h1>Farm dashboard</h1></header>\n<form method=\"post\" action=\"/login\">\n" +
         (failed ? "<p>That token is not the dashboard's.</p>\n" : "") +
         "<label>Token <input name=\"token\" type=\"password\" autocomplete=\"current-password\"></label>\n"
         "<button type=\"submit\">Log in</button></form></body></html>\n";
}

std::string_view appScript() { return kScript; }
std::string_view appStyle() { return kStyle; }

}  // namespace controller::farm
