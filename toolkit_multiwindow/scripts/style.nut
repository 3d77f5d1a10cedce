// Styles.
