import type { Translation } from "./types";

// Not translated yet: every text shows in English.
export const russian: Translation = {};
