// The file storage of the server as the rest of the front end reaches it.
import { registerCleanup } from "../../core/cleanup";
import { clearCreatedDirectories } from "./createdDirectories";
import { clearFailedAttributes } from "./itemAttributes";
import { forgetHeldLocks } from "./locks";

export * from "./requests";
export * from "./listing";
export * from "./sharing";
export * from "./acl";
export * from "./itemAttributes";
export * from "./locks";
export * from "./transfer";
export * from "./urls";
export { normalizeZenroPath } from "./paths";
export type * from "./types";

registerCleanup("files-module", () => {
  clearCreatedDirectories();
  clearFailedAttributes();
  forgetHeldLocks();
});
