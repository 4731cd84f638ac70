export function MainApp() {
  return (
    <main className="main-view">
      <h1>quillo</h1>
    </main>
  );
}
