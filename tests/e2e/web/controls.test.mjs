// Browser tests of the layer's larger controls on the controls demo page of web_test_server.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, startWebTestServer, until } from '../support/e2e.mjs';

let server, browser, base;

before(async () => {
  ({ proc: server, base } = await startWebTestServer());
  browser = await launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.kill('SIGTERM');
});

// A fresh browser context logged in and on the controls page.
async function controlsPage(options = {}) {
  const ctx = await browser.newContext(options);
  const page = await ctx.newPage();
  await page.goto(base + '/');
  await page.fill('#edtuser', 'ann');
  await page.click('#btnlogin');
  await page.waitForSelector('#btncontrols');
  await page.click('#btncontrols');
  await page.waitForSelector('h1:has-text("Controls")');
  return { ctx, page };
}

const pageShown = (page, n) => page.waitForFunction((p) => {
  const v = document.querySelector('#pdfview');
  return v && v.getAttribute('data-page') === String(p);
}, n);

test('the PDF viewer draws the document in the page, pages through it, zooms and saves it', async () => {
  const { ctx, page } = await controlsPage({ acceptDownloads: true });
  await page.click('#btnpdf');
  await pageShown(page, 1);
  assert.equal(await page.getAttribute('#pdfview', 'data-pages'), '2');
  assert.equal(await page.textContent('#pdfview .web-pdf-count'), '/ 2');
  assert.ok(await page.isVisible('#pdfview canvas'));
  const drawn = await page.evaluate(() => {
    const c = document.querySelector('#pdfview canvas');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    for (let i = 0; i < d.length; i += 4) if (d[i] < 128) return true;  // some dark text
    return false;
  });
  assert.ok(drawn, 'the page has text on it');

  await page.click('#pdfview .web-pdf-next');
  await pageShown(page, 2);
  assert.equal(await page.isDisabled('#pdfview .web-pdf-next'), true);
  const width = async () => page.evaluate(() => parseInt(document.querySelector('#pdfview canvas').style.width, 10));
  const before = await width();
  await page.click('#pdfview .web-pdf-zoomin');
  await page.waitForFunction((w) => parseInt(document.querySelector('#pdfview canvas').style.width, 10) > w, before);

  const [saved] = await Promise.all([page.waitForEvent('download'), page.click('#pdfview .web-pdf-save')]);
  assert.equal(saved.suggestedFilename(), 'Invoice 1.pdf');
  let body = '';
  for await (const chunk of await saved.createReadStream()) body += chunk;
  assert.match(body, /^%PDF-1\.4/);
  await ctx.close();
});

test('the document is served inline to its page, again after a reload, and no more once the page is left', async () => {
  const { ctx, page } = await controlsPage();
  await page.click('#btnpdf');
  await pageShown(page, 1);
  const url = new URL(await page.getAttribute('#pdfview', 'data-src'), base).href;
  const head = async () => page.evaluate(async (u) => {
    const r = await fetch(u);
    return [r.status, r.headers.get('Content-Disposition') || '', r.headers.get('Content-Type') || ''];
  }, url);
  const [status, disposition, type] = await head();
  assert.equal(status, 200);
  assert.match(disposition, /^inline;/);
  assert.equal(type, 'application/pdf');
  assert.equal((await head())[0], 200);  // not a one-time address

  await page.reload();
  await page.waitForSelector('.ui-dialog #pdfview');
  await pageShown(page, 1);

  const forged = url.replace(/view\/[^/]+$/, 'view/AAAAAAAAAAAAAAAAAAAAAA');
  assert.equal(await page.evaluate(async (u) => (await fetch(u)).status, forged), 404);

  await page.evaluate(() => web.submit('btnleave'));
  await page.waitForSelector('#lblleft');
  assert.equal(await page.evaluate(async (u) => (await fetch(u)).status, url), 404);
  await ctx.close();
});

test('downloads show the preparing text, save the file once and say when a download is gone', async () => {
  const { ctx, page } = await controlsPage({ acceptDownloads: true });
  let dlUrl = '';
  page.on('response', (r) => { if (r.url().includes('/dl/')) dlUrl = r.url(); });
  await page.route('**/dl/**', async (route) => {
    // hold the file back a little, so that the preparing dialog can be seen
    await page.waitForSelector('.web-download-dialog');
    route.continue();
  });
  const [saved] = await Promise.all([page.waitForEvent('download'), page.click('#btndownload')]);
  assert.equal(saved.suggestedFilename(), 'Report 1.txt');
  let body = '';
  for await (const chunk of await saved.createReadStream()) body += chunk;
  assert.equal(body, 'report body');
  await page.unroute('**/dl/**');
  assert.ok(dlUrl);
  await page.waitForSelector('.web-download-dialog', { state: 'detached' });

  // The same address again, and a forged one: the page says the file is gone.
  for (const url of [dlUrl, dlUrl.replace(/dl\/[^/]+$/, 'dl/forged')]) {
    await page.evaluate((u) => web.run([{ op: 'download', url: u, fail: 'There was a problem getting your file, please try again...' }]), url);
    await page.waitForSelector('.web-message-text');
    assert.equal(await page.textContent('.web-message-text'), 'This download is no longer available.');
    await page.click('.web-message-dialog button:has-text("OK")');
  }
  await ctx.close();
});

test('several files upload one by one with progress; the handler runs once per stored file', async () => {
  const { ctx, page } = await controlsPage();
  const input = 'input[data-upload=upfiles]';
  assert.equal(await page.getAttribute(input, 'multiple'), '');
  const progress = [];
  await page.exposeFunction('seenProgress', (v) => progress.push(v));
  await page.evaluate(() => new MutationObserver(() => {
    document.querySelectorAll('.web-upload-progress').forEach((p) => window.seenProgress(p.textContent));
  }).observe(document.body, { childList: true, subtree: true }));
  await page.setInputFiles(input, [
    { name: 'a.txt', mimeType: 'text/plain', buffer: Buffer.from('one') },
    { name: '../../etc/b.txt', mimeType: 'text/plain', buffer: Buffer.from('two') },
    { name: 'big.bin', mimeType: 'application/octet-stream', buffer: Buffer.alloc(2048) },
  ]);
  await page.waitForSelector('.web-message-text');
  assert.equal(await page.textContent('.web-message-text'), 'The file is larger than the allowed 1024 bytes: big.bin');
  await page.waitForFunction(() => document.querySelectorAll('#lstuploads li').length === 2);
  assert.deepEqual(await page.$$eval('#lstuploads li', (l) => l.map((e) => e.textContent)),
    ['a.txt 3 one cached', 'b.txt 3 two cached']);
  assert.ok(progress.includes('a.txt') && progress.some((p) => p.endsWith('b.txt')), 'a progress line for each file');
  await page.waitForSelector('.web-upload-progress', { state: 'detached' });
  await ctx.close();
});

test('the server refuses an over-size file that bypasses the browser check and keeps the others', async () => {
  const { ctx, page } = await controlsPage();
  const text = await page.evaluate(async () => {
    const cfg = JSON.parse(document.getElementById('web-page').textContent);
    const fd = new FormData();
    fd.append('file', new Blob(['x'.repeat(5000)]), 'huge.bin');
    fd.append('file', new Blob(['small']), 'c.txt');
    const r = await fetch(cfg.base + 'upload?t=' + cfg.token + '&c=upfiles', { method: 'POST', body: fd });
    web.run((await r.json()).actions);
    return r.status;
  });
  assert.equal(text, 200);
  await page.waitForSelector('.web-message-text');
  assert.equal(await page.textContent('.web-message-text'), 'The file is larger than the allowed 1024 bytes: huge.bin');
  assert.deepEqual(await page.$$eval('#lstuploads li', (l) => l.map((e) => e.textContent)), ['c.txt 5 small cached']);
  await ctx.close();
});

test('the rich-text editor shows the stored rich text, and typed text is stored as rich text', async () => {
  const { ctx, page } = await controlsPage();
  await page.waitForSelector('#dbnotes[data-ready="1"]');
  assert.equal(await page.textContent('#dbnotes .ql-editor strong'), 'Ann');
  await page.click('#dbnotes .ql-editor');
  await page.keyboard.press('Control+End');
  await page.click('#dbnotes .ql-bold');
  await page.keyboard.type(' urgent');
  await page.click('#btnnotes');
  await page.waitForFunction(() => document.querySelector('#lblrtf').textContent.includes('urgent'));
  assert.match(await page.textContent('#lblrtf'), /^\{\\rtf1/);
  await page.reload();  // drawn again from the stored rich text
  await page.waitForSelector('#dbnotes[data-ready="1"]');
  assert.deepEqual(await page.$$eval('#dbnotes .ql-editor strong', (l) => l.map((e) => e.textContent.trim())),
    ['Ann', 'urgent']);
  assert.match(await page.textContent('#dbnotes .ql-editor'), /^Call Ann today urgent$/);
  await ctx.close();
});

test('script, event attributes and foreign elements from the browser never reach the stored text or the page', async () => {
  const { ctx, page } = await controlsPage();
  await page.waitForSelector('#dbnotes[data-ready="1"]');
  await page.evaluate(() => {
    document.querySelector('#dbnotes textarea').value =
      '<p onclick="window.hacked=1">Hi <script>window.hacked=2</script><img src=x onerror="window.hacked=3">' +
      '<a href="javascript:window.hacked=4">there</a> <iframe src="/"></iframe><b>bold</b></p>';
  });
  await page.click('#btnnotes');
  await page.waitForFunction(() => document.querySelector('#lblrtf').textContent.includes('there'));
  const rtf = await page.textContent('#lblrtf');
  for (const bad of ['hacked', 'script', 'onerror', 'onclick', 'javascript', 'iframe']) assert.ok(!rtf.includes(bad), bad);
  assert.match(rtf, /Hi there.*\\b bold/);
  await page.reload();  // drawn again from what was stored
  await page.waitForSelector('#dbnotes[data-ready="1"]');
  const html = await page.innerHTML('#dbnotes .ql-editor');
  assert.doesNotMatch(html, /img|iframe|onclick|href/);
  assert.match(await page.textContent('#dbnotes .ql-editor'), /Hi there bold/);
  assert.equal(await page.evaluate(() => window.hacked), undefined);
  await ctx.close();
});

test('menu bar items and tool buttons run their handlers; disabled and forged items run nothing', async () => {
  const { ctx, page } = await controlsPage();
  await page.hover('#mnumain > li:first-child > span');
  await page.click('#mnumain span:text-is("Open")');
  await page.waitForFunction(() => document.querySelector('#lblmenu').textContent === 'open');
  await page.hover('#mnumain > li:first-child > span');
  await page.hover('#mnumain span:text-is("More")');
  await page.click('#mnumain span:text-is("Deep")');
  await page.waitForFunction(() => document.querySelector('#lblmenu').textContent === 'deep');

  assert.equal(await page.getAttribute('#tbrefresh', 'title'), 'Refresh the list');
  assert.ok(await page.$('#tbrefresh .ui-icon-refresh'));
  await page.click('#tbrefresh');
  await page.waitForFunction(() => document.querySelector('#lblmenu').textContent === 'refreshed');

  // The disabled item has no position in the page; sent anyway (or one that does not exist), nothing runs.
  assert.equal(await page.$('#mnumain li.web-menu-disabled[data-item]'), null);
  for (const forged of ['2', '99', '-1', 'x']) {
    await page.evaluate((f) => web.event('mnumain', 'click', f), forged);
  }
  await page.evaluate(() => web.event('mnumain', 'click', '0'));  // "File" itself has no handler
  assert.equal(await page.textContent('#lblmenu'), 'refreshed');
  await ctx.close();
});

test('spin edit and slider mirror each other; a number beyond the bounds is refused', async () => {
  const { ctx, page } = await controlsPage();
  assert.equal(await page.getAttribute('#spnpercent', 'type'), 'number');
  await page.fill('#spnpercent', '73');
  await page.dispatchEvent('#spnpercent', 'change');
  await page.waitForFunction(() => document.querySelector('#sldpercent').value === '73');
  // Beyond the bounds: refused beside the edit, never clamped; the value stays 73.
  await page.fill('#spnpercent', '250');
  await page.dispatchEvent('#spnpercent', 'change');
  await page.locator('[data-error-for=spnpercent]', { hasText: 'Enter a whole number from 0 to 100.' }).waitFor();
  assert.equal(await page.inputValue('#spnpercent'), '250');
  assert.equal(await page.$eval('#sldpercent', (s) => s.value), '73');
  await page.$eval('#sldpercent', (s) => { s.value = '12'; s.dispatchEvent(new Event('change', { bubbles: true })); });
  await page.waitForFunction(() => document.querySelector('#spnpercent').value === '12');
  await page.locator('[data-error-for=spnpercent]').waitFor({ state: 'detached' });
  await ctx.close();
});

test('a dialog keeps its place and size in cookies after the user moves it', async () => {
  const { ctx, page } = await controlsPage();
  const box = async () => page.$eval('#dlgmove', (d) => {
    const r = d.closest('.ui-dialog').getBoundingClientRect();
    return [Math.round(r.top), Math.round(r.left), Math.round(r.width)];
  });
  const [top0, left0, width0] = await box();
  assert.deepEqual([top0, left0], [20, 900]);
  const title = await page.$('.ui-dialog:has(#dlgmove) .ui-dialog-titlebar');
  const t = await title.boundingBox();
  await page.mouse.move(t.x + 50, t.y + 10);
  await page.mouse.down();
  await page.mouse.move(t.x - 250, t.y + 110, { steps: 5 });
  await page.mouse.up();
  const cookie = async (name) => ((await ctx.cookies()).find((c) => c.name === name) || {});
  const left = await until(async () => (await cookie('demo_dlgmove_left')).value && cookie('demo_dlgmove_left'),
    'the dialog\'s position in its cookies');
  assert.equal(left.value, '600');
  assert.equal((await cookie('demo_dlgmove_top')).value, '120');
  assert.equal((await cookie('demo_dlgmove_width')).value, '300');
  assert.equal(left.httpOnly, true);
  assert.ok(left.expires > Date.now() / 1000 + 300 * 24 * 3600);

  // A new visit of the page opens the dialog where it was left.
  await page.goto(base + '/');
  await page.fill('#edtuser', 'ann');
  await page.click('#btnlogin');
  await page.click('#btncontrols');
  await page.waitForSelector('#dlgmove');
  assert.deepEqual(await box(), [120, 600, width0]);  // the size stays as it was
  await ctx.close();
});

test('a lazy tab page is drawn only once it is picked, and its controls wait till then', async () => {
  const { ctx, page } = await controlsPage();
  assert.equal(await page.$('#lbllazy'), null);
  assert.equal(await page.getAttribute('#tablazy', 'data-lazy'), '1');
  await page.click('#tabsdemo a[href="#tablazy"]');
  await page.waitForSelector('#lbllazy');
  assert.equal(await page.textContent('#lbllazy'), 'lazy page drawn 1');
  assert.ok(await page.isVisible('#lbllazy'));
  await page.click('#tabsdemo a[href="#tabfirst"]');
  await page.click('#tabsdemo a[href="#tablazy"]');
  assert.equal(await page.textContent('#lbllazy'), 'lazy page drawn 1');
  await page.reload();  // the lazy page stays picked
  await page.waitForSelector('#lbllazy');
  assert.ok(await page.isVisible('#lbllazy'));
  await ctx.close();
});

test('resizable layout panels follow a drag of their edge and keep their size', async () => {
  const { ctx, page } = await controlsPage();
  const box = (id) => page.$eval(id, (p) => {
    const r = p.getBoundingClientRect();
    return { x: Math.round(r.x), y: Math.round(r.y), width: Math.round(r.width), height: Math.round(r.height) };
  });
  // The left panel stands beside the centre, below the top panel.
  const [top, left, centre] = [await box('#pnldemotop'), await box('#pnldemoleft'), await box('#pnldemocenter')];
  assert.equal(left.y, centre.y);
  assert.ok(left.x < centre.x && left.y >= top.y + top.height, JSON.stringify({ top, left, centre }));
  const cases = [
    { id: '#pnldemotop', size: 'height', from: 80, dx: 0, dy: 60, to: 140 },
    { id: '#pnldemoleft', size: 'width', from: 120, dx: 70, dy: 0, to: 190 },
  ];
  for (const c of cases) {
    assert.equal((await box(c.id))[c.size], c.from, c.id);
    await page.$eval(c.id, (p) => p.scrollIntoView());
    const s = await (await page.$(c.id + ' + .web-panel-splitter')).boundingBox();
    await page.mouse.move(s.x + 2, s.y + 2);
    await page.mouse.down();
    await page.mouse.move(s.x + 2 + c.dx, s.y + 2 + c.dy, { steps: 4 });
    await page.mouse.up();
    assert.equal((await box(c.id))[c.size], c.to, c.id);
  }
  await page.reload();
  await page.waitForSelector('#pnldemoleft + .web-panel-splitter');
  for (const c of cases) assert.equal((await box(c.id))[c.size], c.to, c.id + ' after a reload');
  await ctx.close();
});
