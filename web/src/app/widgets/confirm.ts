// The shared confirmation dialog as a promise: one request at a time, shown
// by AppConfirmDialog.
import { shallowRef } from "vue";

export interface ConfirmOptions {
  okLabel?: string;
  cancelLabel?: string;
  variant?: "danger";
}

export interface ConfirmRequest extends ConfirmOptions {
  message: string;
  resolve: (confirmed: boolean) => void;
}

export const confirmRequest = shallowRef<ConfirmRequest | null>(null);

/** Ends the pending request, if any, with the given answer. */
export function settle(value: boolean): void {
  const request = confirmRequest.value;
  if (!request) return;
  confirmRequest.value = null;
  request.resolve(value);
}

export function appConfirm(message: string, options: ConfirmOptions = {}): Promise<boolean> {
  // A request made while another is shown turns the earlier one down.
  settle(false);
  return new Promise((resolve) => {
    confirmRequest.value = { ...options, message, resolve };
  });
}
