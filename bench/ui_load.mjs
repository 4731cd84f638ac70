// The production bundle's size (gzip, as a server would send it) and the time from the
// start of the page load to the first contentful paint of the view React renders, in
// headless Chromium against ui/dist served from loopback: median of 5 loads.
// Usage: node bench/ui_load.mjs [ui-dir]
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import zlib from 'node:zlib';
import { createRequire } from 'node:module';

const ui = path.resolve(process.argv[2] ?? 'ui');
const dist = path.join(ui, 'dist');
const { chromium } = createRequire(path.join(ui, 'package.json'))('playwright-core');
const runs = 5;

function gzipSize(ext) {
  const dir = path.join(dist, 'assets');
  return fs
    .readdirSync(dir)
    .filter((name) => name.endsWith(ext))
    .reduce((sum, name) => sum + zlib.gzipSync(fs.readFileSync(path.join(dir, name))).length, 0);
}

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png', '.svg': 'image/svg+xml' };
const server = http.createServer((req, res) => {
  const wanted = path.join(dist, decodeURIComponent(new URL(req.url, 'http://x').pathname));
  const file = wanted.startsWith(dist + path.sep) && fs.existsSync(wanted) && fs.statSync(wanted).isFile() ? wanted : path.join(dist, 'index.html');
  res.writeHead(200, { 'Content-Type': types[path.extname(file)] ?? 'application/octet-stream' });
  fs.createReadStream(file).pipe(res);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const origin = `http://127.0.0.1:${server.address().port}`;

// Notes when #root first holds an element, then reads the first contentful paint.
const observe = () => {
  new MutationObserver((_, observer) => {
    if (document.getElementById('root')?.firstElementChild) {
      window.__rootFilledAt = performance.now();
      observer.disconnect();
    }
  }).observe(document, { childList: true, subtree: true });
};

// One page, loaded afresh each time with the cache off: the bundle is fetched, compiled
// and run anew, but the browser's own start-up is not counted.
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
const times = [];
const arrivals = [];
try {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.addInitScript(observe);
  const cdp = await context.newCDPSession(page);
  await cdp.send('Network.enable');
  await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
  for (let run = 0; run < runs; run++) {
    await page.goto('about:blank');
    await page.goto(origin + '/');
    const { filled, paint, arrived } = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const check = () => {
            const fcp = performance.getEntriesByName('first-contentful-paint')[0];
            if (window.__rootFilledAt !== undefined && fcp) {
              const scripts = performance.getEntriesByType('resource').filter((r) => r.name.endsWith('.js'));
              resolve({ filled: window.__rootFilledAt, paint: fcp.startTime, arrived: Math.max(0, ...scripts.map((r) => r.responseEnd)) });
            }
            else setTimeout(check, 10);
          };
          check();
        }),
    );
    // Content painted before React filled the page would not be the view.
    times.push(Math.max(filled, paint));
    arrivals.push(arrived);
  }
  await context.close();
} finally {
  await browser.close();
  server.close();
}

const middle = (list) => [...list].sort((a, b) => a - b)[Math.floor(runs / 2)];
const median = middle(times);
const arrival = middle(arrivals);
const js = gzipSize('.js') / 1024;
const css = gzipSize('.css') / 1024;
console.log(`page load to first rendered view: median ${median.toFixed(0)} ms of ${runs} (${times.map((t) => t.toFixed(0)).join(' ')}); the JavaScript had arrived after ${arrival.toFixed(0)} ms`);
console.log(`bench-result\tweb UI bundle, gzip\t< 350 KB JavaScript\t${js.toFixed(1)} KB JavaScript, ${css.toFixed(1)} KB CSS\t${js < 350 ? 'met' : 'short'}`);
console.log(`bench-result\tpage load to first rendered view (Chromium)\t< 300 ms\t${median.toFixed(0)} ms median of ${runs} (the JavaScript arrived after ${arrival.toFixed(0)} ms)\t${median < 300 ? 'met' : 'short'}`);
