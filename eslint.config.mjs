// ESLint and its plugins are installed with the front end's packages, so the
// configuration lives in web/; this file makes it apply to the whole tree.
export { default } from "./web/eslint.config.shared.js";
