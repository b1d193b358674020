// Labels, favourite folders, dragging onto folders and the route ribbon hook
// of the mail view.
export * from "./favorites";
export * from "./labels";
export { useRouteRibbon } from "./routeRibbon";
export * from "./dragDrop";
