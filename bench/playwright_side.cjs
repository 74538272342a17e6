// The Playwright side of the benchmarks that compare with it: a measuring
// instrument, never a part of the project. It drives its own Chromium through
// playwright-core, installed by hand in a folder outside the tree:
//
//   mkdir /tmp/pw && cd /tmp/pw && npm install playwright-core
//   node bench/playwright_side.cjs /tmp/pw EXECUTABLE
//
// The benchmark program starts it and sends one JSON request a line on its
// standard input; each gets one JSON line back on standard output:
//   {"op":"pid"}                       -> {"pid": this process; the browser and its
//                                         helpers are its descendants}
//   {"op":"goto","url":U}              -> {"ms": load time}  (waits for "load")
//   {"op":"evaluate","expression":E}   -> {"ms", "value"}  (page.evaluate of E)
//   {"op":"find","tag":T,"text":X,"attribute":A}
//                                      -> {"ms", "value"}  (locator(T) with hasText
//                                         X, first, as an element handle; value
//                                         is its attribute A, read after the
//                                         timing)
//   {"op":"body"}                      -> {"ms", "bytes"}  (the body's innerHTML)
//   {"op":"click","selector":S}        -> {"ms"}  (clicks S, waits for the load it starts)
//   {"op":"open"}                      -> {}  (a second page in the same context, which
//                                         the requests after it drive)
//   {"op":"close"}                     -> {}  (closes the second page; the first drives again)
//   {"op":"quit"}
// A failure answers {"error": text}.
'use strict';
const path = require('path');
const readline = require('readline');

const [folder, executable] = process.argv.slice(2);
if (!folder || !executable) {
  process.stderr.write('usage: node playwright_side.cjs PLAYWRIGHT_FOLDER CHROMIUM\n');
  process.exit(2);
}
const { chromium } = require(path.join(path.resolve(folder), 'node_modules', 'playwright-core'));

function ms(start) { return Number(process.hrtime.bigint() - start) / 1e6; }

async function main() {
  const args = ['--disable-background-networking', '--disable-component-update', '--disable-sync'];
  const browser = await chromium.launch({ executablePath: executable, headless: true, args });
  // One context, so that a login in one page holds in the other.
  const context = await browser.newContext();
  const first = await context.newPage();
  let page = first;
  const lines = readline.createInterface({ input: process.stdin });
  const answer = (value) => process.stdout.write(JSON.stringify(value) + '\n');
  for await (const line of lines) {
    let request;
    try { request = JSON.parse(line); } catch (e) { answer({ error: 'not JSON' }); continue; }
    try {
      switch (request.op) {
        case 'pid': answer({ pid: process.pid }); break;
        case 'goto': {
          const start = process.hrtime.bigint();
          await page.goto(request.url, { waitUntil: 'load', timeout: 120000 });
          answer({ ms: ms(start) });
          break;
        }
        case 'evaluate': {
          const start = process.hrtime.bigint();
          const value = await page.evaluate(request.expression);
          answer({ ms: ms(start), value });
          break;
        }
        case 'find': {
          const start = process.hrtime.bigint();
          const handle = await page.locator(request.tag, { hasText: request.text }).first().elementHandle();
          const time = ms(start);
          const value = await handle.getAttribute(request.attribute);
          await handle.dispose();
          answer({ ms: time, value });
          break;
        }
        case 'body': {
          const start = process.hrtime.bigint();
          const html = await page.evaluate(() => document.body.innerHTML);
          answer({ ms: ms(start), bytes: Buffer.byteLength(html) });
          break;
        }
        case 'click': {
          const start = process.hrtime.bigint();
          await Promise.all([page.waitForEvent('load', { timeout: 120000 }), page.click(request.selector)]);
          answer({ ms: ms(start) });
          break;
        }
        case 'open': page = await context.newPage(); answer({}); break;
        case 'close':
          if (page !== first) await page.close();
          page = first;
          answer({});
          break;
        case 'quit': await browser.close(); answer({}); return;
        default: answer({ error: 'unknown op ' + request.op });
      }
    } catch (e) {
      answer({ error: String(e && e.message || e).split('\n')[0] });
    }
  }
  await browser.close();
}

main().catch((e) => { process.stderr.write(String(e && e.stack || e) + '\n'); process.exit(1); });
