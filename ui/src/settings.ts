// Build settings (ui/.env holds the defaults of the local development backend).
export const backendUrl: string = import.meta.env.VITE_BACKEND_URL;
export const backendAnonKey: string = import.meta.env.VITE_BACKEND_ANON_KEY;
export const websiteUrl: string = import.meta.env.VITE_WEBSITE_URL;
export const websiteDomain: string = new URL(websiteUrl).host;

// The version built into the page; the shell's answer replaces it.
export const builtInVersion = '1.1.3';
