// Records of a session that the client and its helper modules share.

import type { ZENROElement } from "./xml";

export interface ZENROSession {
  urlID: string;
  userName: string;
  realName?: string;
  x2authRequired: boolean;
  changePasswordRequired: boolean;
}

export interface ZENROResult {
  id: string;
  data: ZENROElement[];
}

export interface X2AuthMethod {
  key: string;
  humanTag?: string;
  humanName?: string;
  icon?: string;
  address?: string | string[];
}
