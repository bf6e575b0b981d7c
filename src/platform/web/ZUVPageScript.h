#pragma once

#include <QString>
#include <QStringList>

// The texts of script that the client hands to a page. Nothing from outside is ever pasted into
// script text as is: values travel as JSON-encoded literals, which no value can end early.
namespace ZUVPageScript {

// The value as a JavaScript string literal (double-quoted JSON), safe inside a <script> element
// and on any JavaScript engine: "</" and the two line separators are escaped as well.
QString stringLiteral(const QString &value);

// True for a dotted name of identifiers ("controlPage", "app.paint"): the only function names the
// client calls.
bool isFunctionName(const QString &name);

// "name(<literal>)"; an empty text when `name` is not a function name.
QString functionCall(const QString &name, const QString &argument);
QString functionCall(const QString &name, qint64 argument);

// The script, run at document creation in the page's own world, that gives the page
// window.webkit.messageHandlers.<name>.postMessage(body) for each of `handlerNames` and for no
// other name. A post hands the body as JSON text to the bridge's own world through a DOM event of
// type `eventType`; the page's later changes to JSON or to the prototypes do not reach it.
QString messageHandlersScript(const QStringList &handlerNames, const QString &eventType);

// The script, run at document creation in the bridge's own world of every frame of the page's
// own origin `ownOrigin`, that receives those events. In the main frame (which has qwebchannel.js)
// it forwards each (name, JSON text) pair, in order, to the bridge object `bridgeObjectName` once
// the channel is connected, queuing posts made before that, together with the origin the post came
// from: its own document's, or for a post a child frame handed up, the sender's origin as the
// browser gives it with the message. A child frame hands its pairs to the main frame with
// postMessage addressed to `ownOrigin` only.
QString channelForwarderScript(const QString &eventType, const QString &bridgeObjectName, const QString &ownOrigin);

// `source` with a header that lets the web engine run it only in documents of `origin`
// ("http://127.0.0.1:8300", as ZUVWebAddress::origin writes it), in every frame it is installed for.
QString forOriginOnly(const QString &origin, const QString &source);

} // namespace ZUVPageScript
