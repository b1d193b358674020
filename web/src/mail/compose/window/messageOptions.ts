// The per-message options of a composer and where their defaults come from.
import { autoRequestDeliveryReceipt, autoRequestReadReceipt, getPrefs } from "../../../core/prefs";
import { t } from "../../../app/i18n";
import type { Signature } from "../../../core/prefs";
import { smimePreferenceDefaults } from "./identities";

export interface MessageOptionsValue {
  /** The signature's HTML; "" for none. */
  signature: string;
  priority: "normal" | "high";
  requestReadReceipt: boolean;
  requestDeliveryReceipt: boolean;
  signMessage: boolean;
  encryptMessage: boolean;
  plainTextOnly: boolean;
}

/** The options a new composer starts with; receipts are added when the bar first shows. */
export function defaultMessageOptions(): MessageOptionsValue {
  return {
    signature: "",
    priority: "normal",
    requestReadReceipt: false,
    requestDeliveryReceipt: false,
    ...smimePreferenceDefaults(),
    plainTextOnly: getPrefs().UseHTMLCompose === "NO",
  };
}

/** The receipts the preferences ask for on every message. */
export function receiptDefaults(): Pick<
  MessageOptionsValue,
  "requestReadReceipt" | "requestDeliveryReceipt"
> {
  return {
    requestReadReceipt: autoRequestReadReceipt(),
    requestDeliveryReceipt: autoRequestDeliveryReceipt(),
  };
}

/** The signature menu's tooltip: the current signature's name when it is one of the list. */
export function signatureTooltip(signature: string, available: readonly Signature[]): string {
  if (!signature) return t("compose.noSignature");
  const named = available.find((s) => s.text === signature);
  return named ? `${t("compose.signatureLabel")}: ${named.name}` : t("compose.signatureLabel");
}
