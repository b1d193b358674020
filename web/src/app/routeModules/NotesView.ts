// The module view is not built yet: its route shows the placeholder.
export { default } from "../router/ModulePlaceholder.vue";
