/*
 * Builds the page's JavaScript bridge by filling a scheme and a token into a fixed template. In
 * the page, `invoke` posts the token, the command and its arguments through the WebKit message
 * channel, as base64 in `bytes` for binary input and as JSON text in `args` otherwise, and returns
 * a promise for the parsed reply. `dispatch` goes the other way: it calls a snapshot of the
 * handlers stored for an event, so one may remove itself meanwhile, and logs an exception without
 * stopping the rest.
 */
#include "shell/bridge_script.hpp"

namespace norva::shell {

namespace {

// Placeholders: @SCHEME@ and @TOKEN@. Calls are answered with the JSON text of
// the result; WebKit rejects an error reply with an Error object, which is
// unwrapped here to the plain error text.
constexpr const char* kBridge = R"JS((() => {
  // A window another page opened (the print page) gets no bridge.
  if (location.protocol !== "@SCHEME@:" || window.__norvaIpc || window.opener) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.norva;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const token = "@TOKEN@";
  const listeners = new Map();
  let nextListener = 1;

  function base64(data) {
    const bytes = data instanceof ArrayBuffer ? new Uint8Array(data)
      : new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
    let text = "";
    for (let i = 0; i < bytes.length; i += 0x8000)
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }

  function errorText(e) {
    if (e && typeof e.message === "string") return e.message;
    return String(e);
  }

  function invoke(cmd, args) {
    const message = { token, cmd: String(cmd) };
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) message.bytes = base64(args);
    else message.args = JSON.stringify(args === undefined ? {} : args);
    let sent;
    try {
      sent = post(message);
    } catch (e) {
      return Promise.reject(errorText(e));
    }
    return Promise.resolve(sent).then((text) => JSON.parse(text), (e) => { throw errorText(e); });
  }

  function dispatch(event, payload) {
    const forEvent = listeners.get(event);
    if (!forEvent) return;
    for (const handler of Array.from(forEvent.values())) {
      try {
        handler({ event, payload });
      } catch (e) {
        console.error(e);
      }
    }
  }

  function addListener(event, handler) {
    const id = nextListener++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    return id;
  }

  function removeListener(event, id) {
    const forEvent = listeners.get(event);
    if (forEvent) forEvent.delete(id);
  }

  Object.defineProperty(window, "__norvaIpc", {
    value: Object.freeze({ invoke, dispatch, addListener, removeListener }),
    writable: false,
    configurable: false,
  });
})();
)JS";

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// expanded again. `from` must not be empty: an empty string matches at each position and the loop
// would not end.
void replace_all(std::string& s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

}  // namespace

// Both values land unescaped inside JavaScript string literals, so they must hold no quote,
// backslash or line break.
std::string bridge_script(const std::string& scheme, const std::string& token) {
  std::string script = kBridge;
  replace_all(script, "@SCHEME@", scheme);
  replace_all(script, "@TOKEN@", token);
  return script;
}

}  // namespace norva::shell
