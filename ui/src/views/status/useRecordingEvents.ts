import { useEffect, useReducer } from 'react';
import { subscribe } from '../../bridge';
import { initialRecordingState, recordingReducer, returnToIdleMs, type RecordingEvent } from './recordingStatus';

const payloadEvents = ['recording-finished', 'transcription-success', 'transcription-error', 'injection-error'] as const;
const bareEvents = ['recording-started', 'transcription-started'] as const;

export function useRecordingEvents() {
  const [state, dispatch] = useReducer(recordingReducer, initialRecordingState);

  useEffect(() => {
    let successes = 0;
    const stops = [
      ...bareEvents.map((type) => subscribe(type, () => dispatch({ type }))),
      ...payloadEvents.map((type) =>
        subscribe(type, ({ payload }) => {
          if (type === 'transcription-success' && typeof payload === 'string') {
            const success = ++successes;
            setTimeout(() => dispatch({ type: 'return-to-idle', success }), returnToIdleMs);
          }
          dispatch({ type, payload } as RecordingEvent);
        }),
      ),
    ];
    return () => stops.forEach((stop) => stop());
  }, []);

  const { status, error, lastTranscription, history } = state;
  return { status, error, lastTranscription, history };
}
