// The dictation status of the main window, driven by the native dictation events.

export type RecordingStatus = 'idle' | 'recording' | 'processing' | 'finished' | 'error';

export const recentLimit = 10;
export const returnToIdleMs = 3000;

export interface RecordingState {
  status: RecordingStatus;
  error: string | null;
  lastTranscription: string;
  history: string[];
  // Counts successes, so that a return to idle ends only the success that started it.
  successCount: number;
}

export const initialRecordingState: RecordingState = {
  status: 'idle',
  error: null,
  lastTranscription: '',
  history: [],
  successCount: 0,
};

export type RecordingEvent =
  | { type: 'recording-started' }
  | { type: 'recording-finished'; payload: unknown }
  | { type: 'transcription-started' }
  | { type: 'transcription-success'; payload: unknown }
  | { type: 'transcription-error'; payload: unknown }
  | { type: 'injection-error'; payload: unknown }
  | { type: 'return-to-idle'; success: number };

export function recordingReducer(state: RecordingState, event: RecordingEvent): RecordingState {
  switch (event.type) {
    case 'recording-started':
      return { ...state, status: 'recording', error: null };
    case 'recording-finished':
      if (typeof event.payload !== 'number') return state;
      return { ...state, status: event.payload === 0 ? 'idle' : 'processing' };
    case 'transcription-started':
      return { ...state, status: 'processing' };
    case 'transcription-success': {
      if (typeof event.payload !== 'string') return state;
      return {
        ...state,
        status: 'finished',
        lastTranscription: event.payload,
        history: [event.payload, ...state.history].slice(0, recentLimit),
        successCount: state.successCount + 1,
      };
    }
    case 'transcription-error':
      return { ...state, status: 'error', error: String(event.payload ?? '') };
    case 'injection-error':
      return { ...state, status: 'error', error: 'Injection failed: ' + String(event.payload ?? '') };
    case 'return-to-idle':
      // A later event (a new recording, a typing failure) keeps its status.
      if (state.status !== 'finished' || state.successCount !== event.success) return state;
      return { ...state, status: 'idle' };
  }
}
