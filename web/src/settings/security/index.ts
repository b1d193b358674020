// The security module: the password change lives in the settings store; here
// the one-time codes, S/MIME and saving a sender's certificate.
export * from "./smime";
export * from "./takeCertificate";
export * from "./totp";
export * from "./twoFactor";
