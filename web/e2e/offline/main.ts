// Puts the offline mode's modules on the page for the browser tests, which
// call them with page.evaluate. With "?boot" the gate's listeners are
// installed as the page loads; otherwise the test installs them.
import * as base64 from "../../src/core/base64";
import * as native from "../../src/core/native";
import * as config from "../../src/offline/config";
import * as gate from "../../src/offline/gate";
import { inventorySnapshot } from "../../src/offline/inventory";
import * as offlineFirst from "../../src/offline/offlineFirst";
import * as store from "../../src/offline/store";

const modules = { base64, native, config, gate, inventorySnapshot, offlineFirst, store };

declare global {
  interface Window {
    norvaOffline: typeof modules;
  }
}

window.norvaOffline = modules;
if (new URLSearchParams(location.search).has("boot")) gate.installGateListeners();
