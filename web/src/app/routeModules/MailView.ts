export { default } from "../../mail/views/MailView.vue";
