// The four desktop pages on a 1366 x 768 screen (the commonest office laptop), as the salesman
// sales1 meets them on a first visit: the home page's dialogs side by side and an opportunity
// opened from its row; on every tab of the opportunity, task and customer pages each button can
// be clicked (after scrolling the region it belongs to) and no amount is cut; a contact picked on
// an opportunity is shown again; a printed document is saved under its number.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { demoSuite, loggedInPage, pickerDate, tearDown, until } from '../support/e2e.mjs';

const viewport = { width: 1366, height: 768 };
const homeTitle = 'Qor Zorvik CRM - Home';
const oppTitle = 'QorZorvik CRM - Sales Opportunity';
const taskTitle = 'QorCRM - Task Maintenance';
const customerTitle = 'QorZorvik CRM - Customers';
const selectRow = 'Please select a row first.';
const shots = process.env.CRM_E2E_SHOTS;  // a folder for the screenshots, when given
let browser, server, base, home, pw;

before(async () => {
  ({ home, pw, server, base, browser } = await demoSuite('deskscreen'));
});

after(() => tearDown({ browser, server, home }));

async function shot(page, name) {
  if (!shots) return;
  fs.mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: `${shots}/${name}.png` });
}

async function idle(page) {
  await page.waitForFunction(() => !document.querySelector('.web-lock.on'));
}

// sales1 on the desktop home page, in a new browser context (no cookies: a first visit).
async function homePage() {
  const page = await loggedInPage(browser, base, 'sales1', pw.sales1, { viewport, acceptDownloads: true });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.errors = errors;
  await page.click('#btngodesktop');
  await page.waitForFunction((t) => document.title === t, homeTitle);
  for (const id of ['gridtasks', 'gridSalesOpp', 'schedTasks']) await page.locator(`#${id}[data-ready="1"]`).waitFor();
  return page;
}

// The buttons shown on the page (outside closed dialogs and tabs not picked) that a click at their
// centre does not reach, once each scrolling region holding them is scrolled to them; and whether
// the window itself would have to scroll.
async function unreachable(page) {
  return page.evaluate(() => {
    const out = [];
    const doc = document.scrollingElement;
    if (doc.scrollHeight > window.innerHeight + 1 || doc.scrollWidth > window.innerWidth + 1)
      out.push(`the window scrolls: ${doc.scrollWidth} x ${doc.scrollHeight}`);
    const scrolls = (v) => v === 'auto' || v === 'scroll';
    for (const b of document.querySelectorAll('button, input[type=button], input[type=submit]')) {
      if (!b.checkVisibility({ visibilityProperty: true }) || !b.getClientRects().length) continue;
      if (b.disabled || b.matches('.ui-state-disabled, .ui-button-disabled')) continue;  // not meant to be clicked now
      for (let p = b.parentElement; p && p !== document.body; p = p.parentElement) {
        const s = getComputedStyle(p);
        const pr = p.getBoundingClientRect(), br = b.getBoundingClientRect();
        if (scrolls(s.overflowY) && p.scrollHeight > p.clientHeight) {
          const bottom = pr.top + p.clientTop + p.clientHeight;
          if (br.bottom > bottom) p.scrollTop += br.bottom - bottom + 2;
          else if (br.top < pr.top + p.clientTop) p.scrollTop -= pr.top + p.clientTop - br.top + 2;
        }
        if (scrolls(s.overflowX) && p.scrollWidth > p.clientWidth) {
          const right = pr.left + p.clientLeft + p.clientWidth;
          if (br.right > right) p.scrollLeft += br.right - right + 2;
          else if (br.left < pr.left + p.clientLeft) p.scrollLeft -= pr.left + p.clientLeft - br.left + 2;
        }
      }
      const r = b.getBoundingClientRect();
      const x = r.left + r.width / 2, y = r.top + r.height / 2;
      const hit = document.elementFromPoint(x, y);
      if (!hit || !(hit === b || b.contains(hit))) {
        const what = (el) => (el ? `${el.tagName.toLowerCase()}#${el.id}.${String(el.className).split(' ')[0]}` : 'nothing');
        out.push(`"${(b.textContent || b.value || b.title || b.id).trim()}" (${what(b)}) at ${Math.round(x)},${Math.round(y)}: ${what(hit)}`);
      }
    }
    return out;
  });
}

// Amounts (and the titles of their columns) shown cut in the grids on the page.
async function cutAmounts(page) {
  return page.evaluate(() => {
    const out = [];
    for (const c of document.querySelectorAll('.tabulator .web-grid-number')) {
      if (!c.checkVisibility()) continue;
      const t = c.classList.contains('tabulator-col') ? c.querySelector('.tabulator-col-title') : c;
      if (t && t.textContent.trim() && t.scrollWidth > t.clientWidth)
        out.push(`${c.closest('[data-wc=grid]')?.id}: "${t.textContent.trim()}" ${t.scrollWidth} > ${t.clientWidth}`);
    }
    return out;
  });
}

// Each tab of the tabs `tabs` (a selector) picked in turn; `visit` runs with its title once its
// body and grids are there.
async function eachTab(page, tabs, visit) {
  const titles = await page.locator(`${tabs} > ul > li > a`).allInnerTexts();
  assert.ok(titles.length > 0, `the tabs of ${tabs}`);
  for (const title of titles) {
    await page.locator(`${tabs} > ul > li > a`, { hasText: title }).first().click();
    const panel = await page.locator(`${tabs} > ul > li.ui-tabs-active`).getAttribute('aria-controls');
    await page.locator(`[id="${panel}"]:not([data-lazy="1"])`).waitFor();
    await idle(page);
    await page.waitForFunction((id) => [...document.getElementById(id).querySelectorAll('[data-wc=grid]')]
      .every((g) => !g.checkVisibility() || g.getAttribute('data-ready') === '1'), panel);
    await visit(title);
  }
}

async function fitsTheScreen(page, name, tabs) {
  await eachTab(page, tabs, async (title) => {
    await shot(page, `${name}-${title.replace(/\W+/g, '_')}`);
    assert.deepEqual(await unreachable(page), [], `${name}, tab "${title}": every button can be clicked`);
    assert.deepEqual(await cutAmounts(page), [], `${name}, tab "${title}": no amount cut`);
  });
}

const box = (page, id) => page.locator(`.ui-dialog:has(#${id})`).boundingBox();
const overlap = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

test('home page at first visit: the dialogs side by side, the notice without a row, an opportunity opened from its row', async () => {
  const page = await homePage();
  await shot(page, 'home');
  const boxes = {};
  for (const id of ['dlgTasks', 'dlgSalesOpp', 'dlgcalendar']) {
    const b = (boxes[id] = await box(page, id));
    assert.ok(b.x >= 0 && b.y >= 140 && b.x + b.width <= viewport.width && b.y + b.height <= viewport.height - 50,
      `${id} between the header and the footer: ${JSON.stringify(b)}`);
  }
  for (const [a, b] of [['dlgTasks', 'dlgSalesOpp'], ['dlgSalesOpp', 'dlgcalendar'], ['dlgTasks', 'dlgcalendar']])
    assert.ok(!overlap(boxes[a], boxes[b]), `${a} and ${b} apart: ${JSON.stringify([boxes[a], boxes[b]])}`);
  // On a wider screen the dialogs keep their own widths.
  assert.ok(boxes.dlgTasks.width > boxes.dlgSalesOpp.width, 'the proportions of the dialogs kept');
  assert.deepEqual(await unreachable(page), []);
  assert.deepEqual(await cutAmounts(page), []);
  assert.equal(await page.$eval('#gridtasks .tabulator', (t) => getComputedStyle(t).backgroundColor), 'rgb(255, 255, 255)',
    'the empty area below the rows is the grid background');

  // Without a selected row both buttons say so.
  for (const button of ['#btnTask', '#btnSalesOpp']) {
    await page.click(button);
    const notice = page.locator('.web-notify', { hasText: selectRow });
    await notice.waitFor();
    await page.evaluate(() => document.querySelectorAll('.web-notify').forEach((n) => n.remove()));
  }
  assert.equal(await page.title(), homeTitle);

  // The month view shows every week of the month inside its dialog.
  await page.selectOption('#cboView', { label: 'Month' });
  await page.locator('#schedTasks .fc-dayGridMonth-view .fc-daygrid-body').waitFor();
  await idle(page);
  const month = await page.evaluate(() => {
    const rows = document.querySelectorAll('#schedTasks .fc-dayGridMonth-view .fc-daygrid-body tr');
    const last = rows[rows.length - 1].getBoundingClientRect();
    const content = document.getElementById('dlgcalendar').getBoundingClientRect();
    return { rows: rows.length, lastBottom: last.bottom, contentBottom: content.bottom };
  });
  assert.ok(month.rows >= 4 && month.lastBottom <= month.contentBottom + 1, `the last week shown: ${JSON.stringify(month)}`);
  await shot(page, 'home-month');

  // A click on an opportunity's row selects it; the button opens it.
  await page.locator('#gridSalesOpp').getByText('Hardware for the new Cape Coastal branch').click();
  await page.click('#btnSalesOpp');
  await page.waitForFunction((t) => document.title === t, oppTitle);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('a resized dialog keeps the size it was given, also after a reload', async () => {
  const page = await homePage();
  // the size the user gave it, as the browser shows it when the resize ends
  await page.evaluate(() => $('#dlgSalesOpp').on('dialogresizestop', function () {
    const w = $(this).dialog('widget');
    window.resizedTo = { width: w.outerWidth(), height: w.outerHeight() };
  }));
  const grip = await page.locator('.ui-dialog:has(#dlgSalesOpp) .ui-resizable-se').boundingBox();
  await page.mouse.move(grip.x + grip.width / 2, grip.y + grip.height / 2);
  await page.mouse.down();
  await page.mouse.move(grip.x - 30, grip.y - 40, { steps: 5 });
  await page.mouse.up();
  const given = await page.waitForFunction(() => window.resizedTo).then((h) => h.jsonValue());
  await until(async () => (await page.context().cookies()).find((c) => c.name === 'home_dlgSalesOpp_width'),
    'the size kept in its cookies');
  await idle(page);
  const near = (b) => Math.abs(b.width - given.width) <= 1 && Math.abs(b.height - given.height) <= 1;
  const kept = await box(page, 'dlgSalesOpp');
  assert.ok(near(kept), `the size given, once the server has it: ${JSON.stringify([given, kept])}`);
  await page.reload();
  await page.waitForFunction((t) => document.title === t, homeTitle);
  await page.locator('#gridSalesOpp[data-ready="1"]').waitFor();
  const again = await box(page, 'dlgSalesOpp');
  assert.ok(near(again), `the same size after a reload: ${JSON.stringify([given, again])}`);
  await page.context().close();
});

test('opportunity page: every tab fits, a picked contact is shown again', async () => {
  const page = await homePage();
  await page.locator('#gridSalesOpp').getByText('Hardware for the new Cape Coastal branch').click();
  await page.click('#btnSalesOpp');
  await page.waitForFunction((t) => document.title === t, oppTitle);
  await idle(page);
  await fitsTheScreen(page, 'opportunity', '[data-v=tabOpps]');

  await page.locator('[data-v=tabOpps] > ul > li > a', { hasText: 'Details' }).first().click();
  const contact = '[data-v=edtcontactcode]';
  await page.selectOption(contact, { label: 'Carla Petersen' });
  await page.click('#btnSave');
  await page.locator('.web-notify', { hasText: 'The sales opportunity has been saved.' }).waitFor();
  await page.reload();
  await page.waitForFunction((t) => document.title === t, oppTitle);
  assert.equal(await page.$eval(contact, (s) => s.options[s.selectedIndex]?.text), 'Carla Petersen');
  await page.click('#btncontact');
  await page.locator('#dlgContact').waitFor({ state: 'visible' });
  assert.equal(await page.inputValue('[data-v=vwContactName]'), 'Carla Petersen');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('task page: every tab fits', async () => {
  const page = await homePage();
  await page.locator('#gridtasks').getByText('Present the hardware quotation').click();
  await idle(page);
  await page.click('#btnTask');
  await page.waitForFunction((t) => document.title === t, taskTitle);
  await idle(page);
  await fitsTheScreen(page, 'task', '[data-v=taskinfo]');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('customer page: every tab fits with its rows, a document saved under its number', async () => {
  const page = await homePage();
  await page.click('#btncustomer');
  await page.waitForFunction((t) => document.title === t, customerTitle);
  await page.fill('#edtcustfilter', 'BRIGHT');
  await page.click('#qorcustlist .web-panel-item[data-key="BRI001"]');
  await page.waitForFunction(() => document.querySelector('#vwcustomername').textContent === 'Bright Star Trading');
  await page.locator('#gridcontacts[data-ready="1"]').waitFor();
  // rows in the accounting grids: documents and product sales of a wide range
  const tab = (title) => page.click(`#pnldetails .ui-tabs-nav a:text-is("${title}")`);
  await tab('Documents');
  await page.fill('#docdatestart', await pickerDate(page, '#docdatestart', 2000, 1, 1));
  await page.fill('#docdateend', await pickerDate(page, '#docdateend', 2035, 12, 31));
  await page.keyboard.press('Escape');  // the date picker's calendar closed
  await page.click('#btndocuments');
  const link = page.locator('#griddocuments .tabulator-row:not(.tabulator-calcs) .web-grid-link').first();
  await link.waitFor();
  await tab('Product Sales');
  await page.fill('#prddatestart', await pickerDate(page, '#prddatestart', 2000, 1, 1));
  await page.fill('#prddateend', await pickerDate(page, '#prddateend', 2035, 12, 31));
  await page.keyboard.press('Escape');
  await page.click('#btnload');
  await page.locator('#gridproductsales .tabulator-row:not(.tabulator-calcs)').first().waitFor();
  await fitsTheScreen(page, 'customer', '#pnldetails');

  // The PDF viewer saves a printed document under the document's number.
  await tab('Documents');
  const number = (await link.innerText()).trim();
  await link.click();
  await page.locator('#dlgpdf .web-pdf-canvas').first().waitFor();
  await shot(page, 'customer-pdf');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#dlgpdf .web-pdf-save')]);
  assert.equal(download.suggestedFilename(), `${number}.pdf`);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});
