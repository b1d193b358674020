// For tools that read .ts files without Vue's language plugin (the linter);
// vue-tsc resolves .vue imports to their real types.
declare module "*.vue" {
  import type { DefineComponent } from "vue";
  const component: DefineComponent;
  export default component;
}
