export * from "./searchState";
export * from "./serverSearch";
