/* Calendars (calendar.h) on FullCalendar: events come from the data route for the range shown. */
(function () {
  'use strict';
  var libs = null;
  function script(url) {
    return new Promise(function (resolve, reject) {
      var el = document.createElement('script');
      el.src = url;
      el.onload = resolve;
      el.onerror = function () { reject(new Error('could not load ' + url)); };
      document.head.appendChild(el);
    });
  }
  function loadLibs() {
    if (!libs) {
      var css = document.createElement('link');
      css.rel = 'stylesheet';
      css.href = '/css/data_grid.css';
      document.head.appendChild(css);
      // in this order: the time grid builds on the day grid
      libs = ['core', 'daygrid', 'timegrid', 'interaction'].reduce(function (done, p) {
        return done.then(function () { return script('/lib/fullcalendar/' + p + '.min.js'); });
      }, Promise.resolve());
    }
    return libs;
  }

  function two(n) { return (n < 10 ? '0' : '') + n; }
  function day(d) { return d.getFullYear() + '-' + two(d.getMonth() + 1) + '-' + two(d.getDate()); }
  function stamp(d) { return day(d) + 'T' + two(d.getHours()) + ':' + two(d.getMinutes()) + ':' + two(d.getSeconds()); }

  var monthNames = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September',
    'October', 'November', 'December'];
  // A date in a format of the tokens dd, MMMM, MM, yyyy and yy.
  function formatted(d, format) {
    return format.replace(/yyyy|yy|MMMM|MM|dd/g, function (t) {
      switch (t) {
        case 'yyyy': return String(d.getFullYear());
        case 'yy': return two(d.getFullYear() % 100);
        case 'MMMM': return monthNames[d.getMonth()];
        case 'MM': return two(d.getMonth() + 1);
        default: return two(d.getDate());
      }
    });
  }
  // The title of a view in the page's formats: the month, the day, or a week's first and last day.
  // FullCalendar hands the range shown (its last day included) as dates of its own, coded in UTC.
  function titleOf(cfg, arg) {
    var local = function (m) { return new Date(m.getUTCFullYear(), m.getUTCMonth(), m.getUTCDate()); };
    var start = local(arg.start.marker), end = arg.end ? local(arg.end.marker) : start;
    if (end - start > 8 * 86400000) return formatted(start, cfg.titleMonth);
    if (day(start) === day(end)) return formatted(start, cfg.titleDay);
    return formatted(start, cfg.titleDay) + ' \u2013 ' + formatted(end, cfg.titleDay);
  }

  var views = { month: 'dayGridMonth', week: 'timeGridWeek', day: 'timeGridDay' };
  var names = { dayGridMonth: 'month', timeGridWeek: 'week', timeGridDay: 'day' };

  function build(el) {
    var cfg = JSON.parse(el.getAttribute('data-config'));
    var name = el.id;
    var hidden = el.querySelector('input[data-v]');
    var state = (hidden.value || 'month').split(' ');
    var events = cfg.events || [];
    var cal = new FullCalendar.Calendar(el.querySelector('.web-calendar-body'), {
      initialView: views[state[0]] || 'dayGridMonth',
      initialDate: state[1] || undefined,
      headerToolbar: cfg.navigation === false ? { left: '', center: 'title', right: '' }
        : { left: 'prev,next today', center: 'title', right: 'dayGridMonth,timeGridWeek,timeGridDay' },
      height: cfg.height || 'auto',
      firstDay: 1,
      editable: !!cfg.editable,
      eventDurationEditable: false,
      events: function (info, success, failure) {
        // Every event of the range, a window of the server's largest size at a time.
        var rows = [];
        var more = function (offset) {
          return web.fetchData(name, { from: stamp(info.start), to: stamp(info.end), offset: offset, limit: 1000 })
            .then(function (a) {
              if (!a) return null;
              rows = rows.concat(a.rows);
              return a.rows.length < 1000 || rows.length >= a.total ? { rows: rows } : more(offset + 1000);
            });
        };
        more(0).then(function (a) {
          if (!a) { failure(new Error('no events')); return; }
          success(a.rows.map(function (r) {
            var e = { id: r.key, title: r.cells.title, start: r.cells.start.replace(' ', 'T'), allDay: r.cells.allDay === '1' };
            if (r.cells.end) e.end = r.cells.end.replace(' ', 'T');
            if (r.cells.color) e.color = r.cells.color;
            if (r.cells.detail) e.extendedProps = { detail: r.cells.detail };
            return e;
          }));
          el.setAttribute('data-ready', '1');
        });
      },
      eventDidMount: function (info) {
        var detail = info.event.extendedProps && info.event.extendedProps.detail;
        if (detail) info.el.title = info.event.title + '\n' + detail;
      },
      eventClick: function (info) {
        info.jsEvent.preventDefault();
        if (events.indexOf('click') >= 0) web.event(name, 'click', info.event.id);
      },
      eventDrop: function (info) {
        var e = info.event;
        var start = e.allDay ? day(e.start) : stamp(e.start);
        var end = e.end ? (e.allDay ? day(e.end) : stamp(e.end)) : '';
        web.event(name, 'move', JSON.stringify({ key: e.id, start: start, end: end }));
      },
      datesSet: function (info) {
        hidden.value = (names[info.view.type] || 'month') + ' ' + day(cal.getDate());
      }
    });
    // the title in the page's formats, drawn by the library itself (a text put into its title
    // would be lost when it draws the title again)
    if (cfg.titleDay && cfg.titleMonth) cal.setOption('titleFormat', function (arg) { return titleOf(cfg, arg); });
    el.webCalendar = cal;
    cal.render();
    // for a page that sizes the calendar to its place (before the browser draws it)
    el.dispatchEvent(new CustomEvent('web-calendar-built', { bubbles: true }));
  }

  function init(root) {
    var list = Array.prototype.slice.call((root || document).querySelectorAll('[data-wc=calendar]'));
    if (root && root.getAttribute && root.getAttribute('data-wc') === 'calendar') list.push(root);
    list = list.filter(function (el) { return !el.webCalendar; });
    if (!list.length) return;
    loadLibs()
      .then(function () { list.forEach(function (el) { if (!el.webCalendar && el.isConnected) build(el); }); })
      .catch(function (e) { web.notify('The calendar could not be shown: ' + e.message, 'error'); });
  }

  (window.webControls = window.webControls || []).push(init);
})();
