import { Auth } from '@supabase/auth-ui-react';
import { ThemeSupa } from '@supabase/auth-ui-shared';
import { backendClient } from '../../backendClient';
import { websiteUrl } from '../../settings';

const labels = { email_label: 'E-Mail Adresse', password_label: 'Passwort' };
const placeholders = { email_input_placeholder: 'Deine E-Mail Adresse', password_input_placeholder: 'Dein Passwort' };

const localization = {
  variables: {
    sign_in: {
      ...labels,
      ...placeholders,
      button_label: 'Anmelden',
      social_provider_text: 'Anmelden mit {{provider}}',
      link_text: 'Hast du bereits ein Konto? Anmelden',
    },
    sign_up: {
      ...labels,
      ...placeholders,
      button_label: 'Registrieren',
      social_provider_text: 'Registrieren mit {{provider}}',
      link_text: 'Noch kein Konto? Registrieren',
      confirmation_text: 'Bestätigungs-E-Mail gesendet',
    },
    forgotten_password: {
      ...labels,
      email_input_placeholder: placeholders.email_input_placeholder,
      button_label: 'Passwort zurücksetzen',
      link_text: 'Passwort vergessen?',
      confirmation_text: 'E-Mail zum Zurücksetzen gesendet',
    },
    update_password: {
      password_label: 'Neues Passwort',
      password_input_placeholder: 'Neues Passwort',
      button_label: 'Passwort aktualisieren',
      confirmation_text: 'Passwort aktualisiert',
    },
  },
};

const colors = {
  brand: '#7c3aed',
  brandAccent: '#6d28d9',
  inputText: 'white',
  inputBackground: '#0f172a',
  inputBorder: '#1e293b',
  inputLabelText: '#94a3b8',
};

// The dark theme's own colours override the default variables: ours go in both.
const appearance = {
  theme: ThemeSupa,
  variables: { default: { colors }, dark: { colors } },
  className: {
    button: 'rounded-md bg-violet-600 font-bold hover:bg-violet-700',
    input: 'rounded-md bg-slate-900 text-white',
  },
};

export function LoginScreen() {
  return (
    <div className="flex min-h-screen items-center justify-center bg-background p-4">
      <div className="w-full max-w-md rounded-xl border bg-card p-8">
        <h1 className="mb-2 text-center text-2xl font-bold">Willkommen bei quillo</h1>
        <p className="mb-6 text-center text-sm text-muted-foreground">
          Melde dich an, um KI-gestützte Transkription zu nutzen.
        </p>
        <Auth
          supabaseClient={backendClient}
          providers={[]}
          theme="dark"
          appearance={appearance}
          redirectTo={websiteUrl + '/reset-password'}
          localization={localization}
        />
      </div>
    </div>
  );
}
