import { describe, expect, it } from 'vitest';
import { initialRecordingState, recordingReducer, type RecordingEvent, type RecordingState } from './recordingStatus';

const run = (events: RecordingEvent[], from: RecordingState = initialRecordingState) => events.reduce(recordingReducer, from);
const success = (text: unknown): RecordingEvent => ({ type: 'transcription-success', payload: text });

describe('status transitions', () => {
  it.each<[string, RecordingEvent[], string, string | null]>([
    ['a start', [{ type: 'recording-started' }], 'recording', null],
    ['a failed stop', [{ type: 'recording-started' }, { type: 'recording-finished', payload: 0 }], 'idle', null],
    ['a stop with samples', [{ type: 'recording-started' }, { type: 'recording-finished', payload: 16000 }], 'processing', null],
    ['no samples, then transcription', [{ type: 'recording-finished', payload: 0 }, { type: 'transcription-started' }], 'processing', null],
    ['a success', [{ type: 'transcription-started' }, success('Hallo')], 'finished', null],
    ['the sign-in request while idle', [{ type: 'transcription-error', payload: 'Bitte anmelden' }], 'error', 'Bitte anmelden'],
    ['a typing failure after success', [success('x'), { type: 'injection-error', payload: 'no focus' }], 'error', 'Injection failed: no focus'],
    ['a new start clears the error', [{ type: 'transcription-error', payload: 'e' }, { type: 'recording-started' }], 'recording', null],
    ['a sample count of the wrong type', [{ type: 'recording-started' }, { type: 'recording-finished', payload: '12' }], 'recording', null],
    ['a success that is not text', [{ type: 'recording-started' }, success(42)], 'recording', null],
  ])('%s', (_name, events, status, error) => {
    const state = run(events);
    expect(state.status).toBe(status);
    expect(state.error).toBe(error);
  });

  it('keeps the ten newest texts, newest first; an empty text counts', () => {
    const texts = Array.from({ length: 11 }, (_, i) => `t${i}`);
    const state = run([...texts.map(success), success('')]);
    expect(state.history).toEqual(['', 't10', 't9', 't8', 't7', 't6', 't5', 't4', 't3', 't2']);
    expect(state.lastTranscription).toBe('');
  });

  it.each<[string, RecordingEvent[], string]>([
    ['ends its own success', [success('a'), { type: 'return-to-idle', success: 1 }], 'idle'],
    ['leaves a recording started meanwhile', [success('a'), { type: 'recording-started' }, { type: 'return-to-idle', success: 1 }], 'recording'],
    ['leaves a typing failure shown meanwhile', [success('a'), { type: 'injection-error', payload: 'x' }, { type: 'return-to-idle', success: 1 }], 'error'],
    ['leaves a later success to its own timer', [success('a'), success('b'), { type: 'return-to-idle', success: 1 }], 'finished'],
  ])('the return to idle %s', (_name, events, status) => {
    expect(run(events).status).toBe(status);
  });
});
