// Every classic page at a phone's width (375 px), each with data: the login card and the failed
// login's dialog, the main menu, the account and item lists and information pages, a customer's
// product sales, sheet, budget and quick creation pages, the reports, a task with its products,
// documents and e-mail, an opportunity with its lines and documents, and a running campaign
// activity. A page fails when the document is wider than the screen, when a button, input,
// dialog, link that acts or editable grid cell lies outside the screen, or when a number or a
// short word is broken across lines.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { demoSuite, tearDown } from '../support/e2e.mjs';

let browser, server, base, home, pw;

before(async () => {
  ({ home, pw, server, base, browser } = await demoSuite('phone', 'Branding=Phone width\n'));
});

after(() => tearDown({ browser, server, home }));

// What is wrong with the page as it stands at the screen's width. Every collapsible section is
// opened first, so that its content is measured too. A word counts as broken when its pieces lie
// on more than one line: any number, and any other word of up to 12 characters (headers, codes);
// longer words (e-mail addresses, long names) may wrap.
function phoneFaults() {
  document.querySelectorAll('details').forEach((d) => { d.open = true; });
  const width = window.innerWidth;
  const faults = [];
  const doc = document.documentElement.scrollWidth;
  if (doc > width) faults.push(`the document is ${doc} px wide`);
  const shown = (el) => {
    const r = el.getBoundingClientRect();
    return (r.width > 0 || r.height > 0) && getComputedStyle(el).visibility !== 'hidden' ? r : null;
  };
  const label = (el) => {
    const text = (el.value || el.innerText || el.getAttribute('title') || '').trim().replace(/\s+/g, ' ').slice(0, 24);
    return `${el.tagName.toLowerCase()}${el.id ? '#' + el.id : ''} "${text}"`;
  };
  for (const el of document.querySelectorAll('button, input:not([type=hidden]), select, textarea, a[onclick], a.ui-btn, .tabulator-editable, .ui-dialog')) {
    const r = shown(el);
    if (r && (r.left < -1 || r.right > width + 1)) faults.push(`${label(el)} lies at x ${Math.round(r.left)} to ${Math.round(r.right)}`);
  }
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  const range = document.createRange();
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const parent = node.parentElement;
    if (!parent || parent.closest('script, style, textarea, select') || !parent.getClientRects().length) continue;
    for (const m of node.data.matchAll(/[^\s\u00a0\-–]+/g)) {
      const word = m[0];
      const number = /\d/.test(word) && /^[-+(]?[\d.,:/%]+\)?$/.test(word);
      if (!number && word.length > 12) continue;
      range.setStart(node, m.index);
      range.setEnd(node, m.index + word.length);
      const lines = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
      if (lines.size > 1) faults.push(`"${word}" is broken across ${lines.size} lines`);
    }
  }
  return [...new Set(faults)];
}

// Measures the page once its grids have their rows; the faults go into `faults`, named after the page.
async function measure(page, what, faults) {
  // A page still arriving has no body yet, and no grids either: wait for the loaded page.
  await page.waitForFunction(() => document.body && document.readyState !== 'loading' &&
    [...document.querySelectorAll('[data-wc=grid]')].every((g) => g.getAttribute('data-ready') === '1'));
  for (const f of await page.evaluate(phoneFaults)) faults.push(`${what}: ${f}`);
}

// Clicks `selector` and waits for the page it opens: its title and, where titles repeat, a control of its own.
async function go(page, selector, { title, shows } = {}) {
  await page.click(selector);
  if (title) await page.waitForFunction((t) => document.title === t, title);
  if (shows) await page.waitForSelector(shows, { state: 'attached' });
  await page.waitForLoadState('load');
}

async function phonePage() {
  const page = await (await browser.newContext({ viewport: { width: 375, height: 740 } })).newPage();
  page.on('dialog', (d) => d.accept());
  return page;
}

async function loggedIn(user) {
  const page = await phonePage();
  await page.goto(base + '/');
  await page.fill('#edtuser', user);
  await page.fill('#edtpassword', pw[user]);
  await go(page, '#btnlogin', { title: 'Tolvane Main Menu' });
  return page;
}

async function search(page, edit, text) {
  await page.fill(edit, text);
  await go(page, '#btnsearch', { shows: '.ui-li-count' });
}

const entry = (page, text) => page.locator('ul[data-role=listview] > li > a', { hasText: text }).first();

test('the login card, the failed login and the main menu', async () => {
  const faults = [];
  const page = await phonePage();
  await page.goto(base + '/');
  await page.waitForSelector('#btnlogin');
  await measure(page, 'login', faults);
  await page.fill('#edtuser', 'admin');
  await page.fill('#edtpassword', 'not the password');
  await page.click('#btnlogin');
  await page.locator('.ui-dialog:visible', { hasText: 'Failed to log in' }).waitFor();
  await measure(page, 'failed login', faults);
  await page.locator('.ui-dialog:visible button', { hasText: 'OK' }).click();
  await page.fill('#edtpassword', pw.admin);
  await go(page, '#btnlogin', { title: 'Tolvane Main Menu' });
  await measure(page, 'main menu', faults);
  await page.context().close();
  assert.deepEqual(faults, []);
});

test('customers, suppliers, prospects, items and reports', async () => {
  const faults = [];
  const page = await loggedIn('admin');

  await go(page, '#btncustomers', { title: 'Customers' });
  await search(page, '#edtcustomer', 'a');
  await measure(page, 'customer list', faults);
  await entry(page, 'Aberdeen').click();
  await page.waitForFunction(() => document.title === 'Customer Contact');
  await measure(page, 'customer', faults);
  await go(page, '#btnSales', { title: 'Customer Product Sales' });
  await go(page, '#btnSearch', { title: 'Customer Product Sales' });
  await measure(page, 'customer product sales', faults);
  await go(page, '#btnReturn', { title: 'Customer Contact' });
  await go(page, '#btncustinfo', { title: 'Customer Information Report' });
  await measure(page, 'customer sheet', faults);
  await go(page, '#btnreturn', { title: 'Customer Contact' });
  await go(page, '#btncustomerbudget', { title: 'Customer Budget Report' });
  await page.fill('#edtproductsearch', 'a');
  await go(page, '#btnsearchproduct', { title: 'Customer Budget Report' });
  await measure(page, 'customer budget report', faults);
  await go(page, '#btnreturn', { title: 'Customer Contact' });
  await go(page, '#btncustomercreate', { shows: '#edtcompanyname' });
  await measure(page, 'quick creation', faults);
  await go(page, '#btnhome', { title: 'Tolvane Main Menu' });

  await go(page, '#btnsupplier', { title: 'CRM Suppliers' });
  await search(page, '#edtsupplier', 'a');
  await measure(page, 'supplier list', faults);
  await entry(page, 'Acme').click();
  await page.waitForFunction(() => document.title === 'Supplier Info');
  await measure(page, 'supplier', faults);
  await go(page, '#btnhome', { title: 'Tolvane Main Menu' });

  await go(page, '#btnprospects', { title: 'Prospects' });
  await go(page, '#btnnew', { title: 'New Prospect' });
  await measure(page, 'new prospect', faults);
  await go(page, '#btnprospects', { title: 'Prospects' });
  await search(page, '#edtprospect', 'a');
  await measure(page, 'prospect list', faults);
  await entry(page, '').click();
  await page.waitForFunction(() => document.title === 'Prospect Info');
  await measure(page, 'prospect', faults);
  await go(page, '#btnedit', { title: 'CRM Prospect Edit' });
  await measure(page, 'prospect edit', faults);
  await go(page, '#btnhome', { title: 'Tolvane Main Menu' });

  await go(page, '#btninventory', { title: 'CRM Inventory' });
  await search(page, '#edtinventory', 'desk');
  await measure(page, 'item list', faults);
  await entry(page, '').click();
  await page.waitForFunction(() => document.title === 'CRM Inventory Info');
  await measure(page, 'item', faults);
  await go(page, '#btnhome', { title: 'Tolvane Main Menu' });

  await go(page, '#btnreports', { title: 'CRM Reports' });
  await measure(page, 'reports', faults);
  await page.context().close();
  assert.deepEqual(faults, []);
});

test('a task with its products, documents and e-mail', async () => {
  const faults = [];
  const page = await loggedIn('admin');
  await go(page, '#btntasks', { title: 'CRM Tasks' });
  await measure(page, 'task list', faults);
  await page.locator('h2', { hasText: 'Quarterly call about paper' }).click();
  await page.waitForSelector('#tasksubject');
  await measure(page, 'task', faults);
  await go(page, '#btnproducts', { title: 'Task Products' });
  await measure(page, 'task products', faults);
  await go(page, '#btnadd', { title: 'Task Product Add' });
  await page.fill('#edtproductsearch', 'a');
  await go(page, '#btnsearchproduct', { title: 'Task Product Add' });
  await measure(page, 'task product add', faults);
  await go(page, '#btnReturn', { title: 'Task Products' });
  await go(page, '#btndelete', { title: 'Task Product Delete' });
  await measure(page, 'task product delete', faults);
  await go(page, '#btnReturn', { title: 'Task Products' });
  await go(page, '#btnReturn', { shows: '#tasksubject' });
  await go(page, '#btndocuments', { title: 'Task Documents' });
  await measure(page, 'task documents', faults);
  await go(page, '#btnreturn', { shows: '#tasksubject' });
  await go(page, '#btnsaveemail', { title: 'Task Email' });
  await measure(page, 'task e-mail', faults);
  await page.context().close();
  assert.deepEqual(faults, []);
});

test('an opportunity with its lines and documents', async () => {
  const faults = [];
  const page = await loggedIn('admin');
  await go(page, '#btnsalesops', { title: 'CRM Sales Opp' });
  await measure(page, 'opportunity list', faults);
  await entry(page, 'Office furni').click();
  await page.waitForFunction(() => document.title === 'Sales Opportunity');
  await measure(page, 'opportunity', faults);
  const lines = [
    ['#btnaddproduct', 'add lines', '#edtitemcode', 'chair'],
    ['#btnedtline', 'edit lines', '#btnpost'],
    ['#btndelline', 'delete lines', '#itemgrid'],
    ['#btnremarks', 'remark lines', '#edtremarks'],
    ['#btnglcode', 'ledger lines', '#edtproductsearch', 'a'],
  ];
  for (const [button, what, shows, searchFor] of lines) {
    await go(page, button, { shows });
    if (searchFor) {
      await page.fill(shows, searchFor);
      await go(page, '#btnsearchproduct', { shows });
    }
    await measure(page, what, faults);
    await go(page, '#btnReturn', { title: 'Sales Opportunity' });
  }
  await go(page, '#btnDocuments', { title: 'Sales Opportunity Documents' });
  await measure(page, 'opportunity documents', faults);
  await page.context().close();
  assert.deepEqual(faults, []);
});

test('a running campaign activity with its prospects and tasks', async () => {
  const faults = [];
  const page = await loggedIn('sales1');
  await go(page, '#btncampaign', { title: 'Campaign Activities' });
  await measure(page, 'campaign activities', faults);
  await Promise.all([page.waitForEvent('load'), page.locator('#cmpactivities tr', { hasText: 'Phone the invited buyers' }).locator('a').click()]);
  await page.waitForSelector('#itemgrid[data-ready="1"] .tabulator-row');
  await measure(page, 'campaign activity', faults);
  await page.context().close();
  assert.deepEqual(faults, []);
});
