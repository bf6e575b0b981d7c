// Shared by the class pages (course, whiteboard, coding) and their frame. Loaded as the first
// script of each, so firstCookies is what the page had before any script of its own ran.
var firstCookies = document.cookie;

// The cookies as name -> value; a value is everything after the first "=".
function readCookies(text) {
  var cookies = {};
  (text === undefined ? document.cookie : text).split(';').forEach(function (pair) {
    pair = pair.replace(/^\s+/, '');
    if (!pair) return;
    var at = pair.indexOf('=');
    if (at < 0) cookies[pair] = '';
    else cookies[pair.substring(0, at)] = pair.substring(at + 1);
  });
  return cookies;
}

// Posts to the client under `handler`; a page opened outside the client just notes it.
function postToClient(handler, body) {
  var handlers = window.webkit && window.webkit.messageHandlers;
  if (handlers && handlers[handler]) handlers[handler].postMessage(body);
  else console.log('not in the client: ' + handler + ' ' + body);
}

// Fills the element with id `id` with rows name / value, as text only.
function showCookies(id, cookies) {
  var table = document.getElementById(id);
  if (!table) return;
  table.textContent = '';
  ['token', 'role', 'color'].forEach(function (name) {
    var row = table.insertRow();
    row.insertCell().textContent = name;
    var value = row.insertCell();
    value.textContent = name in cookies ? cookies[name] : '（未设置）';
    if (name === 'color' && cookies.color) {
      var swatch = document.createElement('span');
      swatch.className = 'swatch';
      swatch.style.background = cookies.color;
      value.appendChild(swatch);
    }
  });
}
