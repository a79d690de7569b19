// Image files and block devices, opened read only.
