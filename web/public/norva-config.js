// Deployment configuration of a server-hosted page, loaded before app.js
// where the page's script policy forbids inline scripts. The application
// itself reads NORVA_CONFIG; a deployment that presets its server sets that.
window.VELMORA_CONFIG = { serverUrl: window.location.origin };
