// The server's datasets of a user, such as "RecentAddresses" (the addresses
// of sent mail): `datasetList` answers one `datasetData` per entry with its
// values as `subKey` elements, `datasetDelete` removes one entry by name and
// `datasetRemove` the whole dataset.

import { element, escapeXml } from "./xml.mjs";

/**
 * @typedef {import("./server.mjs").Handler} Handler
 * @typedef {Map<string, Record<string, string>>} Dataset entry name -> values by sub-key
 */

export function createDatasets() {
  /** @type {Map<string, Map<string, Dataset>>} user -> dataset name -> entries */
  const byUser = new Map();

  /** @param {string} user @param {string} name */
  const dataset = (user, name) => {
    /** @type {Map<string, Dataset>} */
    const sets = byUser.get(user) ?? new Map();
    byUser.set(user, sets);
    /** @type {Dataset} */
    const set = sets.get(name) ?? new Map();
    sets.set(name, set);
    return set;
  };

  /** @type {Record<string, Handler>} */
  const handlers = {
    datasetList: ({ id, item, session }) => {
      const entries = [...dataset(session.userName, item.attrs.dataset ?? "").entries()];
      return (
        entries
          .map(([name, values]) =>
            element(
              "datasetData",
              { id, name },
              Object.entries(values)
                .map(([key, value]) => element("subKey", { key }, escapeXml(value)))
                .join(""),
            ),
          )
          .join("") + element("response", { id })
      );
    },
    datasetDelete: ({ id, item, session }) => {
      const set = dataset(session.userName, item.attrs.dataset ?? "");
      if (!set.delete(item.attrs.name ?? ""))
        return element("response", { id, errorText: "dataset entry not found" });
      return element("response", { id });
    },
    datasetRemove: ({ id, item, session }) => {
      byUser.get(session.userName)?.delete(item.attrs.dataset ?? "");
      return element("response", { id });
    },
  };

  return {
    handlers,
    /** The entries of a user's dataset, changed in place by tests. */
    dataset,
    reset: () => byUser.clear(),
  };
}
