// Favourite folders, kept in the server preference `FavoriteMailboxesList`.
// The last reply is reused until a save, a lost session or logout.
import { ref } from "vue";
import { getZENROClient, peekZENROClient } from "../../core/client";
import { buildFavoritesXml, parseFavoritesXml } from "../../core/engine";
import type { ZENROElement } from "../../core/xml";
import { findPrefElement } from "./prefElement";

const PREF = "FavoriteMailboxesList";

const favorites = ref<string[]>([]);
const loaded = ref(false);
const saving = ref(false);
let cachedReply: ZENROElement[] | null = null;

export function invalidateFavoritesCache(): void {
  cachedReply = null;
}

async function loadFavorites(): Promise<string[]> {
  if (!peekZENROClient()) {
    console.warn("[Favorites] No ZENRO client available");
    return [];
  }
  try {
    cachedReply ??= (await getZENROClient().request("prefsRead", { name: PREF })).data;
    const element = findPrefElement(cachedReply, PREF);
    favorites.value = element ? (parseFavoritesXml(element) as string[]) : [];
  } catch (err) {
    console.error("[Favorites] Failed to load:", err);
    favorites.value = [];
  }
  loaded.value = true;
  return favorites.value;
}

async function saveFavorites(): Promise<boolean> {
  saving.value = true;
  try {
    await getZENROClient().request("prefsStore", { body: buildFavoritesXml(favorites.value) });
    cachedReply = null;
    return true;
  } catch (err) {
    console.error("[Favorites] Failed to save:", err);
    return false;
  } finally {
    saving.value = false;
  }
}

const isFavorite = (path: string): boolean => favorites.value.includes(path);

function addFavorite(path: string): Promise<boolean> {
  if (isFavorite(path)) return Promise.resolve(true);
  favorites.value.push(path);
  return saveFavorites();
}

function removeFavorite(path: string): Promise<boolean> {
  if (!isFavorite(path)) return Promise.resolve(true);
  favorites.value = favorites.value.filter((p) => p !== path);
  return saveFavorites();
}

function toggleFavorite(path: string): Promise<boolean> {
  return isFavorite(path) ? removeFavorite(path) : addFavorite(path);
}

function clearFavorites(): Promise<boolean> {
  favorites.value = [];
  return saveFavorites();
}

function handleMailboxRenamed(oldPath: string, newPath: string): Promise<boolean> {
  const index = favorites.value.indexOf(oldPath);
  if (index < 0) return Promise.resolve(true);
  favorites.value.splice(index, 1, newPath);
  return saveFavorites();
}

function forget(): void {
  cachedReply = null;
  favorites.value = [];
  loaded.value = false;
}

for (const event of ["norva-zenro-session-unrecoverable", "norva-zenro-logout"]) {
  window.addEventListener(event, forget);
}

export function useFavorites() {
  return {
    favorites,
    loaded,
    saving,
    loadFavorites,
    saveFavorites,
    addFavorite,
    removeFavorite,
    toggleFavorite,
    isFavorite,
    clearFavorites,
    handleMailboxRenamed,
    handleMailboxRemoved: removeFavorite,
    invalidateFavoritesCache,
  };
}
