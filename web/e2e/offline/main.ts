// Puts the offline mode's modules on the page for the browser tests, which
// call them with page.evaluate. With "?boot" the gate's listeners are
// installed as the page loads; otherwise the test installs them.
import * as base64 from "../../src/core/base64";
import * as native from "../../src/core/native";
import * as config from "../../src/offline/config";
import * as gate from "../../src/offline/gate";
import { inventorySnapshot } from "../../src/offline/inventory";
import * as offlineFirst from "../../src/offline/offlineFirst";
import * as outbox from "../../src/offline/outbox";
import * as replay from "../../src/offline/replay";
import * as store from "../../src/offline/store";
import { initZENROClient } from "../../src/core/client";

/** Signs in to the ZENRO server; the sign-in picks the offline user. */
async function signIn(server: string, user: string, password: string): Promise<void> {
  await initZENROClient({ baseUrl: server }).login(user, password);
}

const modules = {
  base64,
  native,
  config,
  gate,
  inventorySnapshot,
  offlineFirst,
  outbox,
  replay,
  signIn,
  store,
};

declare global {
  interface Window {
    norvaOffline: typeof modules;
  }
}

window.norvaOffline = modules;
if (new URLSearchParams(location.search).has("boot")) gate.installGateListeners();
