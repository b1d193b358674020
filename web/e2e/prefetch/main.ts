// Puts the offline prefetch, the quota manager and the text extraction loop
// on the page for the browser tests, which drive them with page.evaluate
// over the program's real native commands.
import { initZENROClient } from "../../src/core/client";
import { initEngine } from "../../src/core/engine";
import * as native from "../../src/core/native";
import * as desktopCache from "../../src/mail/cache/desktopCache";
import { imapApi } from "../../src/mail/imap/imapApi";
import * as config from "../../src/offline/config";
import * as extractorLoop from "../../src/offline/extractorLoop";
import { inventorySnapshot } from "../../src/offline/inventory";
import * as mailPrefetch from "../../src/offline/mailPrefetch";
import * as quota from "../../src/offline/quota";
import * as scheduler from "../../src/offline/scheduler";
import * as store from "../../src/offline/store";

/** Signs in to the ZENRO server (which picks the offline user) and opens the desktop cache. */
async function signIn(server: string, user: string, password: string): Promise<void> {
  await initEngine();
  await initZENROClient({ baseUrl: server }).login(user, password);
  await desktopCache.initDesktopCache(user);
}

/** The "norva:body-cached" events seen so far. */
const bodyCached: unknown[] = [];
window.addEventListener("norva:body-cached", (event) =>
  bodyCached.push((event as CustomEvent).detail),
);

const modules = {
  bodyCached,
  config,
  desktopCache,
  extractorLoop,
  imapApi,
  inventorySnapshot,
  mailPrefetch,
  native,
  quota,
  scheduler,
  signIn,
  store,
};

declare global {
  interface Window {
    prefetchPage: typeof modules;
  }
}

window.prefetchPage = modules;
