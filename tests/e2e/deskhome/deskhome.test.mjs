// The desktop home page in a browser at 1366 px: from the main menu's desktop button to the three
// dialogs filled from the demo data, a task's notes, the calendar's navigation, a dialog moved and
// kept across a reload, the hand-over of a task, and forged keys refused.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { demoAccounting, demoDatabase, demoPasswords, installation, launchBrowser, loggedInPage, reachPage, startCrmServer, tearDown, until } from '../support/e2e.mjs';

let browser, server, base, home, pw;
const viewport = { width: 1366, height: 768 };
const refused = 'This entry is not on the page any more. Please refresh the list and try again.';
const notAvailable = 'This part of the system is not available yet.';
const taskPage = 'QorCRM - Task Maintenance';

before(async () => {
  const crm = demoDatabase('e2e_deskhome.fdb');
  home = await installation('e2e-deskhome-', crm);
  demoAccounting(home, crm, ['--customers', '50']);
  pw = demoPasswords();
  ({ proc: server, base } = await startCrmServer(home));
  browser = await launchBrowser();
});

after(async () => {
  await tearDown({ browser, server, home });
});

async function homePage() {
  const page = await loggedInPage(browser, base, 'admin', pw.admin, { viewport });
  await page.click('#btngodesktop');
  await page.waitForFunction(() => document.title === 'Qor Zorvik CRM - Home');
  await ready(page);
  return page;
}

async function ready(page) {
  for (const id of ['gridtasks', 'gridSalesOpp', 'schedTasks']) await page.locator(`#${id}[data-ready="1"]`).waitFor();
}

const calendarTitle = (page) => page.locator('#schedTasks .fc-toolbar-title').innerText();
// The outer box of a dialog as the browser shows it.
const box = (page, id) => page.locator(`.ui-dialog:has(#${id})`).boundingBox();

async function idle(page) {
  await page.waitForFunction(() => !document.querySelector('#IWCGJQLockIndicator1.on'));
}

test('the three dialogs with the demo data, the notes of a task, and the calendar moving', async () => {
  const page = await homePage();
  const tasks = page.locator('#gridtasks');
  await tasks.getByText('Quarterly call about paper and toner volumes').waitFor();
  assert.equal(await tasks.getByText("Private call to O'Brien's", { exact: false }).count(), 0, 'no task of another user');
  assert.ok(await tasks.getByText('Aberdeen Office Supplies').count() >= 1, 'the customer name');
  assert.ok(await tasks.getByText('Johnson & Sons <Pty> Ltd').count() >= 1, 'names drawn as text');
  const opps = page.locator('#gridSalesOpp');
  await opps.getByText('Office furniture for Bright Star <HQ>').waitFor();
  assert.ok(await opps.getByText('Bright Star Trading').count() >= 1);
  assert.equal(await opps.getByText("O'Brien's yearly paper order").count(), 0, 'an opportunity no longer in progress');
  assert.ok(await page.locator('#schedTasks .fc-event').count() >= 1, 'this week holds the open tasks of today');

  // The three dialogs stand inside the window.
  for (const id of ['dlgTasks', 'dlgSalesOpp', 'dlgcalendar']) {
    const b = await box(page, id);
    assert.ok(b.x >= 0 && b.y >= 0 && b.x + b.width <= viewport.width + 1 && b.y + b.height <= viewport.height + 1,
      `${id} inside the window: ${JSON.stringify(b)}`);
  }

  await tasks.getByText('Quarterly call about paper and toner volumes').click();
  await page.waitForFunction(() => document.querySelector('#tasknote').value.includes('Ask about the new branch.'));

  const week = await calendarTitle(page);
  assert.match(week, /^\d{2}-[A-Z][a-z]+-\d{2}( – \d{2}-[A-Z][a-z]+-\d{2})?$/, week);
  const picked = await page.inputValue('#taskDate');
  await page.click('#btnprevious');
  await page.waitForFunction((t) => document.querySelector('#schedTasks .fc-toolbar-title').innerText !== t, week);
  await idle(page);
  assert.equal(await page.inputValue('#taskDate'), picked, 'Previous leaves the date picker');
  await page.click('#btnNext');
  await page.waitForFunction((t) => document.querySelector('#schedTasks .fc-toolbar-title').innerText === t, week);
  await idle(page);
  await page.click('#btnNext');
  await page.waitForFunction((t) => document.querySelector('#schedTasks .fc-toolbar-title').innerText !== t, week);
  await idle(page);
  assert.notEqual(await page.inputValue('#taskDate'), picked, 'Next shows the new day in the picker');

  await page.selectOption('#cboView', { label: 'Month' });
  await page.waitForFunction(() => /^[A-Z][a-z]+-\d{2}$/.test(document.querySelector('#schedTasks .fc-toolbar-title').innerText));
  await page.locator('#schedTasks .fc-daygrid-body').waitFor();
  await page.selectOption('#cboView', { label: 'Day' });
  await page.waitForFunction(() => /^\d{2}-[A-Z][a-z]+-\d{2}$/.test(document.querySelector('#schedTasks .fc-toolbar-title').innerText));
  await page.selectOption('#cboView', { label: 'Week' });
  await page.locator('#schedTasks .fc-timegrid').waitFor();
  await page.screenshot({ path: `${home}/../deskhome-home.png` }).catch(() => {});
  await page.context().close();
});

test('a dialog moved keeps its place across a reload and the next visit', async () => {
  const page = await homePage();
  const before = await box(page, 'dlgTasks');
  const title = page.locator('.ui-dialog:has(#dlgTasks) .ui-dialog-titlebar');
  const t = await title.boundingBox();
  await page.mouse.move(t.x + 60, t.y + 10);
  await page.mouse.down();
  await page.mouse.move(t.x + 100, t.y + 40, { steps: 5 });
  await page.mouse.up();
  const left = await until(async () => (await page.context().cookies()).find((c) => c.name === 'home_dglTasks_left'),
    'the left position under its own cookie name');
  assert.equal(left.httpOnly, true);
  const moved = await box(page, 'dlgTasks');
  assert.ok(Math.abs(moved.x - before.x - 40) <= 2 && Math.abs(moved.y - before.y - 30) <= 2, JSON.stringify([before, moved]));
  const near = (a, b) => Math.abs(a.x - b.x) <= 2 && Math.abs(a.y - b.y) <= 2;

  await page.reload();
  await page.waitForFunction(() => document.title === 'Qor Zorvik CRM - Home');
  await ready(page);
  assert.ok(near(await box(page, 'dlgTasks'), moved), 'kept across a reload');

  // The next visit (through the side frame to the main menu and back) reads the cookies again.
  await page.click('#gotoMobile1');
  await page.waitForFunction(() => document.title === 'Tolvane Main Menu');
  await page.click('#btngodesktop');
  await page.waitForFunction(() => document.title === 'Qor Zorvik CRM - Home');
  await ready(page);
  assert.ok(near(await box(page, 'dlgTasks'), moved), 'kept for the next visit');
  await page.context().close();
});

test('hostile geometry cookies give the defaults; a small window keeps the dialogs inside', async () => {
  const small = { width: 1024, height: 700 };
  const page = await loggedInPage(browser, base, 'admin', pw.admin, { viewport: small });
  await page.context().addCookies([
    { name: 'home_dglTasks_left', value: '12px', url: base },
    { name: 'home_dlgTasks_top', value: '1e9', url: base },
    { name: 'home_dlgcalendar_left', value: '3000', url: base },
  ]);
  await page.click('#btngodesktop');
  await page.waitForFunction(() => document.title === 'Qor Zorvik CRM - Home');
  await ready(page);
  const tasks = await box(page, 'dlgTasks');
  assert.ok(Math.abs(tasks.x - 10) <= 2 && Math.abs(tasks.y - 150) <= 2, `the default place: ${JSON.stringify(tasks)}`);
  for (const id of ['dlgSalesOpp', 'dlgcalendar']) {
    const b = await box(page, id);
    assert.ok(b.x >= 0 && b.x + b.width <= small.width + 1, `${id} inside the window: ${JSON.stringify(b)}`);
  }
  await page.context().close();
});

test('a task opens from the grid and the calendar; forged keys are refused', async () => {
  const page = await homePage();
  const atHome = async () => assert.equal(await page.title(), 'Qor Zorvik CRM - Home', 'nothing opened');
  // Forged keys: a calendar event and a grid row this page never sent.
  await page.evaluate(() => web.event('schedTasks', 'click', 'D1000000000040008000000000000004'));
  const message = page.locator('.web-message-dialog', { hasText: refused });
  await message.waitFor();
  await message.getByRole('button', { name: 'OK' }).click();
  await atHome();
  await page.evaluate(() => {
    document.querySelector('#gridtasks input[data-v]').value = 'D1000000000040008000000000000004';
    return web.event('btnTask', 'click', '');
  });
  await atHome();
  // A key the grid never sent counts as no selection at all.
  await page.locator('.web-notify', { hasText: 'Please select a row first.' }).waitFor();
  assert.equal(await page.locator('.web-notify', { hasText: notAvailable }).count(), 0, 'a forged row opens nothing');
  await page.evaluate(() => document.querySelectorAll('.web-notify').forEach((n) => n.remove()));

  // "View Task" on a selected row opens the desktop task page; Cancel returns home, where an event
  // of the calendar opens its task too.
  await page.locator('#gridtasks').getByText('Quarterly call about paper and toner volumes').click();
  await idle(page);
  await page.click('#btnTask');
  await reachPage(page, taskPage);
  assert.equal(await page.inputValue('[data-v=edtsubject]'), 'Quarterly call about paper and toner volumes');
  await page.click('#btncancel');
  await reachPage(page, 'Qor Zorvik CRM - Home');
  await ready(page);
  const event = page.locator('#schedTasks .fc-event').first();
  const eventText = await event.innerText();
  await event.click();
  await reachPage(page, taskPage);
  const subject = await page.inputValue('[data-v=edtsubject]');
  assert.ok(subject !== '' && eventText.includes(subject), `the event "${eventText}" opened the task "${subject}"`);
  await page.context().close();
});
