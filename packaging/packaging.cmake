# Debian package (make package)
