// The cache namespace: the facade, the cache user and the desktop file
// cache. Loading it plugs the browser's engine cache store into the client
// core; that store and the flag store of the search index are separate
// chunks, loaded when first used.
import { provideClientServices } from "../../core/services";
import * as mailCache from "./mailCache";

provideClientServices({
  initSitecoatCache: async (user) => (await import("./sitecoatCache")).initSitecoatCache(user),
});

/** The flag store of the search index ("emailIndex"). */
export const loadCacheDb = () => import("./cacheDb");
/** The browser's copy of the engine cache. */
export const loadSitecoatCache = () => import("./sitecoatCache");

export { mailCache };
export * from "./mailCache";
export * from "./cacheUser";
export {
  clearDesktopCache,
  closeDesktopCache,
  getDesktopCacheFilePath,
  getDesktopCacheStats,
  initDesktopCache,
  isDesktopCacheReady,
  saveDesktopCache,
  scheduleSave,
} from "./desktopCache";
export type { CachedEmail, FolderMeta, SearchOptions } from "./types";

// The server-built index under the names the cache namespace gives it.
export {
  getLocalIndexMailboxCount,
  getLocalIndexMailboxEmails,
  getLocalIndexMailboxStats,
  getLocalIndexUnreadCount,
  searchByFlagsLocal as searchByFlagsLocalSqlite,
  searchLocal as searchLocalSqlite,
  syncIncremental as syncLocalIndex,
  triggerSync as triggerLocalIndexSync,
} from "../localindex";
