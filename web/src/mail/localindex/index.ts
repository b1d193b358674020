export type { LocalSearchHit } from "./columns";
export type { SearchField, SearchOptions } from "./queries";
export * from "./localIndex";
