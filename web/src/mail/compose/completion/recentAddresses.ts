// The recent addresses: one put first after sending, removing one or all
// of them, on the server's dataset too.
import { getZENROClient } from "../../../core/client";
import { getAutocompleteCache, RECENT_DATASET } from "./cache";
import { addressKey, bareAddress, makeEntry } from "./types";

const RECENT_LIMIT = 50;

export function addRecentAddress(address: string): void {
  const email = bareAddress(address);
  if (!email.includes("@")) return;
  const cache = getAutocompleteCache();
  const key = email.toLowerCase();
  if (cache.recentAddresses.some((r) => r.email.toLowerCase() === key)) return;
  const name = address.includes("<") ? address.slice(0, address.indexOf("<")).trim() : "";
  cache.recentAddresses = [makeEntry("recent", name.replace(/^"(.*)"$/, "$1"), email)]
    .concat(cache.recentAddresses)
    .slice(0, RECENT_LIMIT);
}

export async function removeRecentAddress(address: string, datasetKey?: string): Promise<void> {
  const cache = getAutocompleteCache();
  const key = addressKey(address);
  cache.recentAddresses = cache.recentAddresses.filter((r) => r.email.toLowerCase() !== key);
  if (!datasetKey) return;
  await getZENROClient()
    .request("datasetDelete", { dataset: RECENT_DATASET, name: datasetKey })
    .catch((err: unknown) => console.error("[removeRecentAddress] failed:", err));
}

export async function clearAllRecentAddresses(): Promise<void> {
  getAutocompleteCache().recentAddresses = [];
  try {
    await getZENROClient().request("datasetRemove", { dataset: RECENT_DATASET });
  } catch (err) {
    console.error("[clearAllRecentAddresses] failed:", err);
    throw err;
  }
}
