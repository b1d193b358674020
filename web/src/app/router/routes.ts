// The routes of both windows, in matching order. Every view is loaded when
// its route is first opened.
import type { RouteRecordRaw } from "vue-router";

declare module "vue-router" {
  interface RouteMeta {
    requiresAuth: boolean;
    /** Runs without the main layout's global dialogs. */
    standalone?: boolean;
  }
}

// Each route module re-exports one view of the application module; the
// contacts and chat views have none and come from the application module.
const placeholder = () => import("./ModulePlaceholder.vue");

export const routes: RouteRecordRaw[] = [
  {
    path: "/login",
    name: "login",
    component: () => import("../routeModules/LoginView"),
    meta: { requiresAuth: false },
  },
  {
    path: "/",
    name: "mail",
    component: () => import("../routeModules/MailView"),
    meta: { requiresAuth: true },
  },
  {
    path: "/calendar",
    name: "calendar",
    component: () => import("../routeModules/CalendarView"),
    meta: { requiresAuth: true },
  },
  { path: "/contacts", name: "contacts", component: placeholder, meta: { requiresAuth: true } },
  {
    path: "/files",
    name: "files",
    component: () => import("../routeModules/FilesView"),
    meta: { requiresAuth: true },
  },
  { path: "/chat", name: "chat", component: placeholder, meta: { requiresAuth: true } },
  {
    path: "/notes",
    name: "notes",
    component: () => import("../routeModules/NotesView"),
    meta: { requiresAuth: true },
  },
  {
    path: "/tasks",
    name: "tasks",
    component: () => import("../routeModules/TasksView"),
    meta: { requiresAuth: true },
  },
  {
    path: "/settings",
    name: "settings",
    component: () => import("../routeModules/SettingsView"),
    meta: { requiresAuth: true },
  },
  {
    path: "/feedback",
    name: "feedback",
    component: () => import("../routeModules/FeedbackView"),
    meta: { requiresAuth: true },
  },
  {
    path: "/lists/:name?/:tab?",
    name: "lists",
    component: () => import("../routeModules/MailingListsView"),
    meta: { requiresAuth: true },
  },
  {
    path: "/notify-center",
    name: "notify-center",
    component: placeholder,
    meta: { requiresAuth: false, standalone: true },
  },
];
