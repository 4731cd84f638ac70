import { createClient } from '@supabase/supabase-js';
import { backendAnonKey, backendUrl } from './settings';

// The page's one client of the hosted backend; each window loads its own page, so its own client.
export const backendClient = createClient(backendUrl, backendAnonKey);
