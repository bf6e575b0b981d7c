#include "platform/web/ZUVPageScript.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace ZUVPageScript {

QString stringLiteral(const QString &value)
{
    // A one-element JSON array is the one way QJsonDocument writes a lone string; drop the brackets.
    const QString array = QString::fromUtf8(QJsonDocument(QJsonArray {value}).toJson(QJsonDocument::Compact));
    QString literal = array.mid(1, array.size() - 2);
    literal.replace(QLatin1String("</"), QLatin1String("<\\/"));
    literal.replace(QChar(0x2028), QLatin1String("\\u2028"));
    literal.replace(QChar(0x2029), QLatin1String("\\u2029"));
    return literal;
}

bool isFunctionName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z_$][A-Za-z0-9_$]*(\\.[A-Za-z_$][A-Za-z0-9_$]*)*$"));
    return pattern.match(name).hasMatch();
}

QString functionCall(const QString &name, const QString &argument)
{
    if (!isFunctionName(name))
        return {};
    return name + QLatin1Char('(') + stringLiteral(argument) + QLatin1Char(')');
}

QString functionCall(const QString &name, qint64 argument)
{
    if (!isFunctionName(name))
        return {};
    return name + QLatin1Char('(') + QString::number(argument) + QLatin1Char(')');
}

QString messageHandlersScript(const QStringList &handlerNames, const QString &eventType)
{
    const QString names =
        QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(handlerNames)).toJson(QJsonDocument::Compact));
    // Everything the posts rely on is taken before the page's own scripts can replace it.
    return QStringLiteral(R"JS((function () {
'use strict';
if (window.webkit !== undefined) return;
var names = %1;
var eventType = %2;
var stringify = JSON.stringify;
var dispatch = EventTarget.prototype.dispatchEvent;
var Event = CustomEvent;
var doc = document;
var freeze = Object.freeze;
var handlers = Object.create(null);
function handler(name) {
  return freeze({ postMessage: function (body) {
    var text = stringify(body);
    dispatch.call(doc, new Event(eventType, { detail: stringify([name, text === undefined ? 'null' : text]) }));
  } });
}
for (var i = 0; i < names.length; ++i)
  handlers[names[i]] = handler(names[i]);
Object.defineProperty(window, 'webkit', { value: freeze({ messageHandlers: freeze(handlers) }) });
})();
)JS")
        .arg(names, stringLiteral(eventType));
}

QString channelForwarderScript(const QString &eventType, const QString &bridgeObjectName, const QString &ownOrigin)
{
    // Qt gives the channel's transport to the main frame only: child frames hand their posts to
    // the main frame's bridge world, addressed to the page's own origin alone, so a main frame of
    // any other origin never receives them. The main frame passes each post on with the origin of
    // the document it came from, as the browser states it, for the client to check.
    return QStringLiteral(R"JS((function () {
'use strict';
var key = 'zuvScriptMessage';
var ownOrigin = %3;
function isPair(pair) {
  return Array.isArray(pair) && pair.length === 2 && typeof pair[0] === 'string' && typeof pair[1] === 'string';
}
function readEvent(event) {
  var pair;
  try { pair = JSON.parse(event.detail); } catch (e) { return null; }
  return isPair(pair) ? pair : null;
}
if (window.top !== window) {
  document.addEventListener(%1, function (event) {
    var pair = readEvent(event);
    if (pair) {
      var message = {};
      message[key] = pair;
      window.top.postMessage(message, ownOrigin);
    }
  });
  return;
}
var queue = [];
var bridge = null;
function deliver(pair, origin) {
  if (bridge) bridge.postMessage(pair[0], pair[1], origin);
  else queue.push([pair, origin]);
}
document.addEventListener(%1, function (event) {
  var pair = readEvent(event);
  if (pair) deliver(pair, location.origin);
});
window.addEventListener('message', function (event) {
  var data = event.data;
  if (data && typeof data === 'object' && isPair(data[key]) && event.source !== window)
    deliver(data[key], event.origin);
});
new QWebChannel(qt.webChannelTransport, function (channel) {
  bridge = channel.objects[%2];
  for (var i = 0; i < queue.length; ++i)
    bridge.postMessage(queue[i][0][0], queue[i][0][1], queue[i][1]);
  queue = [];
});
})();
)JS")
        .arg(stringLiteral(eventType), stringLiteral(bridgeObjectName), stringLiteral(ownOrigin));
}

QString forOriginOnly(const QString &origin, const QString &source)
{
    // The engine reads this header itself and runs the script only in documents whose address
    // begins with the origin and the path's slash, which no address of another origin does. The
    // header's own wildcards, '*' and '?', cannot occur in an origin.
    return QStringLiteral("// ==UserScript==\n// @include %1/*\n// ==/UserScript==\n").arg(origin) + source;
}

} // namespace ZUVPageScript
