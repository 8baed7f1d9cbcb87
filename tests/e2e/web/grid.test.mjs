// Browser tests of the data grid and the calendar on the grid test page of web_test_server.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, startWebTestServer } from '../support/e2e.mjs';

let server, browser, base;

before(async () => {
  ({ proc: server, base } = await startWebTestServer());
  browser = await launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.kill('SIGTERM');
});

// A logged-in browser on the grid page, its people grid drawn.
async function gridPage(ctx) {
  const page = await (ctx || await browser.newContext()).newPage();
  await page.goto(base + '/');
  await page.fill('#edtuser', 'ann');
  await page.click('#btnlogin');
  await page.waitForSelector('#btngrids');
  await page.click('#btngrids');
  await ready(page, 'grdpeople');
  return page;
}

async function ready(page, grid) {
  await page.waitForSelector(`#${grid}[data-ready="1"] .tabulator-row`);
}

const names = (page, grid = 'grdpeople') => page.$$eval(`#${grid} .tabulator-row:not(.tabulator-calcs) .tabulator-cell[tabulator-field="NAME"]`,
  (cells) => cells.map((c) => c.textContent));

// A raw data request of the page, as a hostile script would send it.
function rawData(page, control, body) {
  return page.evaluate(async ({ control, body }) => {
    const cfg = JSON.parse(document.getElementById('web-page').textContent);
    const r = await fetch(cfg.base + 'data?t=' + cfg.token + '&c=' + control,
      { method: 'POST', body: JSON.stringify(body), headers: { 'Content-Type': 'application/json' } });
    return { status: r.status, text: await r.text() };
  }, { control, body });
}

async function picked(page, text) {
  await page.waitForFunction((t) => document.querySelector('#lblpicked').textContent === t, text);
}

test('a grid pages, sorts and filters on the server and shows the page\'s totals', async () => {
  const page = await gridPage();
  assert.equal((await names(page)).length, 10);
  assert.equal(await page.getAttribute('#grdpeople', 'data-total'), '26');
  assert.equal(await page.textContent('#grdpeople .tabulator-calcs-bottom [tabulator-field="AMOUNT"]'), '3251');
  // sorted by name to begin with, then descending by a click on the header
  const first = (await names(page))[0];
  assert.equal(first, '<img src=x onerror="window.__xss=1">');
  await page.click('#grdpeople .tabulator-col[tabulator-field="NAME"] .tabulator-col-title');
  await page.waitForFunction(() => document.querySelector('#grdpeople .tabulator-cell[tabulator-field="NAME"]').textContent === 'Zed');
  // a header filter asks the server for matching rows only
  await page.type('#grdpeople .tabulator-col[tabulator-field="CITY"] input', 'berg');
  await page.waitForFunction(() => document.querySelector('#grdpeople').getAttribute('data-total') === '12');
  // the next page of the pager
  await page.click('#grdpeople .tabulator-page[data-page="next"]');
  await page.waitForFunction(() => document.querySelectorAll('#grdpeople .tabulator-row:not(.tabulator-calcs)').length === 2);
  await page.context().close();
});

test('cells are text unless code built them as markup', async () => {
  const page = await gridPage();
  const notes = () => page.$$eval('#grdpeople .tabulator-row:not(.tabulator-calcs) .tabulator-cell[tabulator-field="NOTE"]',
    (cells) => cells.map((c) => c.innerHTML));
  assert.ok((await notes()).includes('&lt;b onclick="window.__xss=2"&gt;plain&lt;/b&gt;'), (await notes()).join('|'));
  assert.equal(await page.evaluate(() => document.querySelector('#grdpeople .tabulator-tableholder img')), null);
  assert.equal(await page.evaluate(() => window.__xss), undefined);
  await page.type('#grdpeople .tabulator-col[tabulator-field="NAME"] input', 'zed');
  await page.waitForSelector('#grdpeople .tabulator-cell[tabulator-field="NOTE"] b.built');
  await page.context().close();
});

test('link, button, selection and edits reach the page with the row\'s key', async () => {
  const page = await gridPage();
  const row = '#grdpeople .tabulator-row:has(.tabulator-cell[tabulator-field="NAME"]:text-is("Person P02"))';
  await page.click(`${row} .web-grid-link`);
  await picked(page, 'open P02');
  await page.click(`${row} .web-grid-button`);
  await picked(page, 'button P02');
  await page.click('#btnselected');
  await picked(page, 'selected [P02]');
  // an edit the page takes, and one it refuses (the rows are shown again as they stand)
  await page.dblclick(`${row} .tabulator-cell[tabulator-field="AMOUNT"]`).catch(() => {});
  await page.click(`${row} .tabulator-cell[tabulator-field="AMOUNT"]`);
  await page.keyboard.press('Control+A');
  await page.keyboard.type('77');
  await page.keyboard.press('Enter');
  await picked(page, 'edit P02 77');
  await page.click(`${row} .tabulator-cell[tabulator-field="AMOUNT"]`);
  await page.keyboard.press('Control+A');
  await page.keyboard.type('x');
  await page.keyboard.press('Enter');
  await page.waitForSelector('.web-message-text');
  assert.match(await page.textContent('.web-message-text'), /amount must be a whole number/);
  await page.click('.web-message-dialog button:has-text("OK")');
  await ready(page, 'grdpeople');
  await page.waitForFunction(() => [...document.querySelectorAll('#grdpeople .tabulator-cell[tabulator-field="AMOUNT"]')]
    .some((c) => c.textContent === '77'));
  await page.context().close();
});

test('forged keys, foreign columns and edits of read-only columns are refused', async () => {
  const page = await gridPage();
  // a key the server never sent to this page (row 26 is on a later page)
  await page.evaluate(() => web.event('grdpeople', 'click:OPEN', 'P24'));
  await page.waitForSelector('.web-message-text');
  assert.match(await page.textContent('.web-message-text'), /not on the page any more/);
  await page.click('.web-message-dialog button:has-text("OK")');
  await page.evaluate(() => {
    document.querySelector('#grdpeople input[data-v]').value = 'FORGED';
    web.event('grdpeople', 'edit', JSON.stringify({ key: 'P01', column: 'NAME', value: 'Mallory' }));
  });
  await page.click('#btnselected');
  await picked(page, 'selected []');
  assert.ok(!(await names(page)).includes('Mallory'));
  // sorts and filters only on the grid's own, sortable or filterable columns
  for (const [body, text] of [
    [{ sort: [{ column: 'PASSWORD', dir: 'asc' }] }, /Unknown sort column "PASSWORD"/],
    [{ sort: [{ column: 'NAME; drop table x', dir: 'asc' }] }, /Unknown sort column/],
    [{ sort: [{ column: 'NOTE', dir: 'asc' }] }, /cannot be sorted/],
    [{ filter: { AMOUNT: '1' } }, /cannot be filtered/],
  ]) {
    const r = await rawData(page, 'grdpeople', body);
    assert.equal(r.status, 400);
    assert.match(r.text, text);
  }
  await page.context().close();
});

test('column state stays in the grid\'s cookie and is dropped when the columns differ', async () => {
  const ctx = await browser.newContext();
  let page = await gridPage(ctx);
  await page.evaluate(() => document.querySelector('#grdpeople').webTable.getColumn('CITY').hide());
  const cookie = (await ctx.cookies()).find((c) => c.name === 'test_gridpeople');
  assert.ok(cookie, 'the state cookie is written');
  await page.reload();
  await ready(page, 'grdpeople');
  assert.equal(await page.evaluate(() => document.querySelector('#grdpeople').webTable.getColumn('CITY').isVisible()), false);
  // a state of another column set is not applied
  await page.evaluate(() => {
    document.cookie = 'test_gridpeople=' + encodeURIComponent(JSON.stringify([{ f: 'CITY', w: 300, v: 0 }])) + '; path=/';
  });
  await page.reload();
  await ready(page, 'grdpeople');
  assert.equal(await page.evaluate(() => document.querySelector('#grdpeople').webTable.getColumn('CITY').isVisible()), true);
  await ctx.close();
});

test('combo columns show texts, send positions and filter by an item of their list', async () => {
  const page = await gridPage();
  await ready(page, 'grdprospects');
  const column = (field) => page.$$eval(`#grdprospects .tabulator-row .tabulator-cell[tabulator-field="${field}"]`,
    (cells) => cells.map((c) => c.textContent));
  assert.deepEqual(await column('STATUS'), ['Warm', 'Lost', 'Cold', 'Warm']);
  assert.deepEqual(await column('ASSIGNED'), ['Not assigned', 'Ann', 'Not assigned', '']);  // 99 is no item
  const row = (name) => `#grdprospects .tabulator-row:has(.tabulator-cell[tabulator-field="NAME"]:text-is("${name}"))`;
  const choose = async (name, field, item) => {
    await page.click(`${row(name)} .tabulator-cell[tabulator-field="${field}"]`);
    await page.click(`.tabulator-edit-list .tabulator-edit-list-item span:text-is("${item}")`);
  };
  await choose('Prospect 1', 'STATUS', 'Hot');
  await picked(page, 'combo R1 STATUS 3');
  // an item text that holds markup is shown as text
  await page.click(`${row('Prospect 3')} .tabulator-cell[tabulator-field="ASSIGNED"]`);
  await page.waitForSelector('.tabulator-edit-list .tabulator-edit-list-item span:text-is("<img src=x onerror=\\"window.__xss=3\\">")');
  await page.click('.tabulator-edit-list .tabulator-edit-list-item span:text-is("Ann")');
  await picked(page, 'combo R3 ASSIGNED 7');
  assert.equal(await page.evaluate(() => window.__xss), undefined);
  // the header filter offers "All" and the items; the server filters by the item's value
  await page.click('#grdprospects .tabulator-col[tabulator-field="STATUS"] .tabulator-header-filter input');
  await page.click('.tabulator-edit-list .tabulator-edit-list-item span:text-is("Warm")');
  await page.waitForFunction(() => document.querySelectorAll('#grdprospects .tabulator-row').length === 1);
  assert.deepEqual(await column('NAME'), ['Prospect 4']);
  await page.click('#grdprospects .tabulator-col[tabulator-field="STATUS"] .tabulator-header-filter input');
  await page.click('.tabulator-edit-list .tabulator-edit-list-item span:text-is("All")');
  await page.waitForFunction(() => document.querySelectorAll('#grdprospects .tabulator-row').length === 4);
  await page.context().close();
});

test('a combo column refuses positions and filters outside its list', async () => {
  const page = await gridPage();
  await ready(page, 'grdprospects');
  for (const edit of [{ item: 5 }, { item: -1 }, { item: '1; x' }, { item: 1.5 }, { value: 'Hot' }, { value: '3' }]) {
    await page.evaluate((e) => web.event('grdprospects', 'edit', JSON.stringify({ key: 'R1', column: 'STATUS', ...e })), edit);
  }
  await page.evaluate(() => web.event('grdprospects', 'edit', JSON.stringify({ key: 'R1', column: 'STATUS', item: 4 })));
  await picked(page, 'combo R1 STATUS 5');  // only the last, valid edit reached the page
  for (const filter of [{ STATUS: '5' }, { STATUS: 'Warm' }, { STATUS: '-1' }, { ASSIGNED: '3' }]) {
    const r = await rawData(page, 'grdprospects', { filter });
    assert.equal(r.status, 400, JSON.stringify(filter));
    assert.match(r.text, /is not one of its items/);
  }
  const ok = await rawData(page, 'grdprospects', { filter: { ASSIGNED: '1' } });
  assert.deepEqual(JSON.parse(ok.text).rows.map((r) => [r.key, r.cells.ASSIGNED]), [['R2', 'Ann']]);
  await page.context().close();
});

test('a grid shows one of several lists, each with its columns, check boxes and state cookie', async () => {
  const ctx = await browser.newContext();
  const page = await gridPage(ctx);
  await ready(page, 'grdfinder');
  const table = (js) => page.evaluate(js);
  const visible = (field) => table(`document.querySelector('#grdfinder').webTable.getColumn('${field}').isVisible()`);
  const ticked = () => page.$$eval('#grdfinder .tabulator-row', (rows) => rows.map((r) =>
    r.querySelector('[tabulator-field="Customer"]').textContent + ':' + r.querySelector('input.web-grid-check').checked));
  assert.deepEqual(await ticked(), ['C1:true', 'C2:false', 'C0:false']);  // only "1" ticks the box
  await page.click('#grdfinder .tabulator-cell[tabulator-field="Customer"]:text-is("C2")');
  await page.click('#btnfinderkey');
  await picked(page, 'finder [C2]');
  await table(`document.querySelector('#grdfinder').webTable.getColumn('CustDesc').hide()`);

  const switchTo = async (button, field) => {
    await page.click(button);
    await page.waitForSelector(`#grdfinder[data-ready="1"] .tabulator-cell[tabulator-field="${field}"]`);
  };
  await switchTo('#btnsuppliers', 'Supplier');
  assert.equal(await visible('SupplDesc'), true);  // its own cookie, none yet
  await table(`document.querySelector('#grdfinder').webTable.getColumn('SupplBlocked').hide()`);
  // the selection went with the old rows, and their keys are no longer taken
  await page.evaluate(() => { document.querySelector('#grdfinder input[data-v]').value = 'C2'; });
  await page.click('#btnfinderkey');
  await picked(page, 'finder []');

  await switchTo('#btncustomers', 'Customer');
  assert.equal(await visible('CustDesc'), false);
  assert.equal(await visible('Blocked'), true);
  await switchTo('#btnsuppliers', 'Supplier');
  assert.equal(await visible('SupplBlocked'), false);
  assert.equal(await visible('SupplDesc'), true);
  await ctx.close();
});

test('a grid over 100,000 rows fetches one window at a time as it scrolls', async () => {
  const page = await gridPage();
  await ready(page, 'grdbig');
  assert.equal(await page.getAttribute('#grdbig', 'data-total'), null);  // nothing counted while scrolling
  const loaded = () => page.evaluate(() => document.querySelector('#grdbig').webTable.getDataCount());
  assert.equal(await loaded(), 50);
  await page.evaluate(() => { const h = document.querySelector('#grdbig .tabulator-tableholder'); h.scrollTop = h.scrollHeight; });
  await page.waitForFunction(() => document.querySelector('#grdbig').webTable.getDataCount() === 100);
  await page.context().close();
});

test('a grid without a pager shows every row, loaded a window at a time', async () => {
  const ctx = await browser.newContext();
  const asked = [];
  ctx.on('request', (r) => { if (r.url().includes('c=grdall')) asked.push(JSON.parse(r.postData())); });
  const page = await gridPage(ctx);
  await page.waitForFunction(() => document.querySelector('#grdall').webTable.getDataCount() === 2345);
  assert.deepEqual(asked.map((a) => [a.offset, a.limit]), [[0, 1000], [1000, 1000], [2000, 1000]]);
  const last = await page.evaluate(() => document.querySelector('#grdall').webTable.getData().slice(-1)[0].CODE);
  assert.equal(last, 'A2344');
  await page.context().close();
});

test('the calendar shows the server\'s events, sends clicks and lets the server decide moves', async () => {
  const page = await gridPage();
  await page.waitForSelector('#caltasks[data-ready="1"] .fc-event');
  assert.match(await page.textContent('#caltasks .fc-toolbar-title'), /March 2026/);
  const title = await page.textContent('#caltasks .fc-event:has-text("Meet") .fc-event-title');
  assert.equal(title, 'Meet <b>Ann</b>');
  await page.click('#caltasks .fc-event:has-text("Trip")');
  await picked(page, 'event T2');
  // moves: allowed, refused by the page, a key never sent, a bad date
  await page.evaluate(() => web.event('caltasks', 'move', JSON.stringify({ key: 'T1', start: '2026-03-12T09:30:00', end: '' })));
  await picked(page, 'moved T1 2026-03-12 09:30:00');
  await page.evaluate(() => web.event('caltasks', 'move', JSON.stringify({ key: 'T2', start: '2026-03-20', end: '' })));
  await page.evaluate(() => web.event('caltasks', 'move', JSON.stringify({ key: 'T7', start: '2026-03-20', end: '' })));
  await page.waitForSelector('.web-message-text');
  assert.match(await page.textContent('.web-message-text'), /not on the page any more/);
  await page.click('.web-message-dialog button:has-text("OK")');
  // week and day views ask for their own range, and a redraw keeps the view the user chose
  await page.click('#caltasks .fc-timeGridWeek-button');
  await page.click('#caltasks .fc-next-button');
  await page.waitForSelector('#caltasks .fc-event:has-text("Meet")');
  await page.click('#btnreload');
  await page.waitForSelector('#caltasks .fc-timeGridWeek-view .fc-event:has-text("Meet")');
  assert.match(await page.textContent('#caltasks .fc-toolbar-title'), /Mar 9 .*15, 2026/);
  await page.click('#caltasks .fc-dayGridMonth-button');
  await page.waitForSelector('#caltasks .fc-daygrid-day[data-date="2026-03-10"] .fc-event:has-text("Trip")');
  await page.context().close();
});

test('the navigator views a row, edits it through the grid\'s form and deletes it after a yes', async () => {
  const page = await gridPage();
  const row = '#grdpeople .tabulator-row:has(.tabulator-cell[tabulator-field="NAME"]:text-is("Person P04"))';
  // no row selected: nothing is opened
  await page.click('#grdpeople .web-grid-nav-view');
  await page.waitForSelector('.web-notify:text("Please select a row first.")');
  assert.equal(await page.$('.web-grid-view'), null);
  await page.click(`${row} .tabulator-cell[tabulator-field="NAME"]`);
  await page.click('#grdpeople .web-grid-nav-view');
  await page.waitForSelector('.web-grid-view tr[data-field="CITY"]');
  assert.equal(await page.textContent('.web-grid-view tr[data-field="CITY"] td'), 'Bergen');
  assert.equal(await page.textContent('.web-grid-view tr[data-field="NAME"] td'), 'Person P04');
  await page.click('.ui-dialog:has(.web-grid-view) button:has-text("Close")');
  // the form shows the editable columns only; a refused value keeps the form open with its error
  await page.click('#grdpeople .web-grid-nav-edit');
  await page.waitForSelector('.web-grid-form input[name="AMOUNT"]');
  assert.deepEqual(await page.$$eval('.web-grid-form [name]', (els) => els.map((e) => e.name)), ['CITY', 'AMOUNT']);
  assert.equal(await page.inputValue('.web-grid-form input[name="AMOUNT"]'), '40');
  await page.fill('.web-grid-form input[name="CITY"]', 'Tromsø');
  await page.fill('.web-grid-form input[name="AMOUNT"]', 'lots');
  await page.click('.ui-dialog:has(.web-grid-form) button:has-text("Save")');
  await page.waitForFunction(() => document.querySelector('.web-grid-form label[data-field="AMOUNT"] .web-field-error').textContent
    === 'The amount must be a whole number.');
  await page.fill('.web-grid-form input[name="CITY"]', 'Nowhere');
  await page.fill('.web-grid-form input[name="AMOUNT"]', '5');
  await page.click('.ui-dialog:has(.web-grid-form) button:has-text("Save")');
  await page.waitForFunction(() => document.querySelector('.web-grid-form-error').textContent === 'Nobody lives in Nowhere.');
  assert.equal(await page.textContent('.web-grid-form label[data-field="AMOUNT"] .web-field-error'), '');
  // both fields at once, read back from the grid
  await page.fill('.web-grid-form input[name="CITY"]', 'Tromsø');
  await page.fill('.web-grid-form input[name="AMOUNT"]', '41');
  await page.click('.ui-dialog:has(.web-grid-form) button:has-text("Save")');
  await picked(page, 'form P04 Tromsø 41');
  await page.waitForSelector('.web-grid-form', { state: 'detached' });
  await ready(page, 'grdpeople');
  await page.waitForSelector(`${row} .tabulator-cell[tabulator-field="CITY"]:text-is("Tromsø")`);
  assert.equal(await page.textContent(`${row} .tabulator-cell[tabulator-field="AMOUNT"]`), '41');
  // delete: the server asks; no runs nothing, yes deletes
  await page.click(`${row} .tabulator-cell[tabulator-field="NAME"]`);
  await page.click('#grdpeople .web-grid-nav-del');
  await page.waitForSelector('.web-confirm:text("Delete this person?")');
  await page.click('.web-confirm-dialog button:has-text("No")');
  await page.waitForSelector('.web-confirm', { state: 'detached' });
  assert.notEqual(await page.textContent('#lblpicked'), 'deleted P04');
  await page.click('#grdpeople .web-grid-nav-del');
  await page.click('.web-confirm-dialog button:has-text("Yes")');
  await picked(page, 'deleted P04');
  await ready(page, 'grdpeople');
  assert.equal(await page.getAttribute('#grdpeople', 'data-total'), '25');
  assert.ok(!(await names(page)).includes('Person P04'));
  await page.context().close();
});

test('the navigator refuses forged form keys and values outside the form', async () => {
  const page = await gridPage();
  await page.evaluate(() => web.event('grdpeople', 'form', JSON.stringify({ key: 'P24', values: { AMOUNT: '1', CITY: 'x' } })));
  await page.evaluate(() => web.event('grdpeople', 'delete', 'P24'));
  await page.waitForSelector('.web-message-text');
  assert.match(await page.textContent('.web-message-text'), /not on the page any more/);
  assert.equal(await page.$('.web-confirm'), null);
  await page.click('.web-message-dialog button:has-text("OK")');
  // NAME is not editable: a forged value for it is not handed on
  const row = '#grdpeople .tabulator-row:has(.tabulator-cell[tabulator-field="NAME"]:text-is("Person P01"))';
  await page.evaluate(() => web.event('grdpeople', 'form', JSON.stringify({ key: 'P01', values: { NAME: 'Mallory', CITY: 'Oslo', AMOUNT: '9' } })));
  await picked(page, 'form P01 Oslo 9');
  await ready(page, 'grdpeople');
  await page.waitForSelector(`${row} .tabulator-cell[tabulator-field="AMOUNT"]:text-is("9")`);
  assert.ok(!(await names(page)).includes('Mallory'));
  await page.context().close();
});

test('a panel list pages as it scrolls, filters on the server without regard to case and clicks only its own items', async () => {
  const page = await gridPage();
  const list = '#lstbig';
  await page.waitForSelector(`${list}[data-ready="1"] .web-panel-item`);
  assert.equal(await page.getAttribute(list, 'data-count'), '50');
  await page.$eval(`${list} .web-panel-items`, (el) => { el.scrollTop = el.scrollHeight; });
  await page.waitForFunction(() => document.querySelector('#lstbig').getAttribute('data-count') === '100');
  await page.fill('#edtbigfilter', 'c000012');
  await page.waitForFunction(() => document.querySelector('#lstbig').getAttribute('data-count') === '1'
    && document.querySelector('#lstbig[data-ready="1"] .web-panel-item').getAttribute('data-key') === 'C000012');
  assert.equal(await page.getAttribute(`${list} .web-panel-item`, 'title'), 'hint C000012');
  assert.equal(await page.textContent(`${list} .web-panel-item b`), 'C000012');
  await page.click(`${list} .web-panel-item`);
  await picked(page, 'item C000012');
  // a caption that code did not build as markup is text
  await page.fill('#edtbigfilter', '<');
  await page.waitForFunction(() => document.querySelector('#lstbig[data-ready="1"] .web-panel-item[data-key="X"]'));
  assert.equal(await page.evaluate(() => window.__xss), undefined);
  assert.match(await page.textContent(`${list} .web-panel-item[data-key="X"] .web-panel-caption`), /<img/);
  await page.evaluate(() => web.event('lstbig', 'click', 'C099999'));
  await page.waitForSelector('.web-message-text');
  assert.match(await page.textContent('.web-message-text'), /not on the page any more/);
  await page.context().close();
});
