# Shared value types and validators.
