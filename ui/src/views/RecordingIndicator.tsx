export function RecordingIndicator() {
  return <div className="recording-indicator" role="status" aria-label="recording indicator" />;
}
