/* The desktop home page's three dialogs (tasks, opportunities, calendar).
 *
 * A dialog the user never placed (the server marks it "qor-home-unplaced": no place kept in the
 * cookies) stands in its column of a row under the header: the dialogs side by side in their
 * order, at their own widths where the window is wide enough, else all narrower in the same
 * proportions, and at their own height where the window is high enough. So none covers another's
 * rows on a first visit, whatever the window; a place the user chooses is kept by the server.
 *
 * The calendar fills its dialog below the dialog's tool bar, also after a resize, so that every
 * week of the month view is shown.
 */
(function () {
  'use strict';
  var $ = window.jQuery;
  var order = ['dlgTasks', 'dlgSalesOpp', 'dlgcalendar'];
  var gap = 10;

  function number(el, name, fallback) {
    var n = parseInt(el.getAttribute(name), 10);
    return n > 0 ? n : fallback;
  }

  function placeUnplaced() {
    var dialogs = order.map(function (id) { return document.getElementById(id); })
      .filter(function (el) { return el && $(el).data('ui-dialog'); });
    if (!dialogs.some(function (el) { return el.classList.contains('qor-home-unplaced'); })) return;
    var header = document.getElementById('layoutheader');
    var footer = document.getElementById('layoutfooter');
    var top = Math.round(header ? header.getBoundingClientRect().bottom : 0) + gap;
    var bottom = (footer ? Math.min(footer.getBoundingClientRect().top, window.innerHeight) : window.innerHeight) - gap;
    var widths = dialogs.map(function (el) { return number(el, 'data-width', 500); });
    var room = document.documentElement.clientWidth - gap * (dialogs.length + 1);
    var scale = Math.min(1, room / widths.reduce(function (a, b) { return a + b; }, 0));
    var left = gap;
    dialogs.forEach(function (el, i) {
      var width = Math.floor(widths[i] * scale);
      if (el.classList.contains('qor-home-unplaced')) {
        var height = Math.max(200, Math.min(number(el, 'data-height', 500), bottom - top));
        $(el).dialog('option', { width: width, height: height });
        $(el).dialog('option', 'position', { my: 'left top', at: 'left+' + left + ' top+' + top, of: window, collision: 'fit' });
      }
      left += width + gap;
    });
  }

  // The calendar's height: what its dialog's content leaves below the tool bar.
  function fitCalendar() {
    var box = document.getElementById('dlgcalendar');
    var cal = document.getElementById('schedTasks');
    if (!box || !cal || !cal.webCalendar) return;
    box.scrollTop = 0;
    var inner = getComputedStyle(box);
    var bottom = box.getBoundingClientRect().top + box.clientTop + box.clientHeight - parseFloat(inner.paddingBottom || '0');
    var room = bottom - cal.getBoundingClientRect().top - parseFloat(getComputedStyle(cal).marginBottom || '0') - 1;
    if (room > 150) cal.webCalendar.setOption('height', Math.floor(room));
  }

  var started = false;
  function init() {
    if (started || !$ || !$.fn.dialog) return;
    started = true;
    placeUnplaced();
    // the calendar is drawn again after each of its events: fit it each time, and after a resize
    document.addEventListener('web-calendar-built', function (e) { if (e.target.id === 'schedTasks') fitCalendar(); });
    $(document).on('dialogresizestop', '#dlgcalendar', fitCalendar);
    fitCalendar();
  }

  (window.webControls = window.webControls || []).push(init);
})();
