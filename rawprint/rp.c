/* rp.exe: sends the bytes of a file, unchanged, to a named printer as one
 * raw print job through the Windows print spooler.
 *
 *   rp.exe <printer_name> <file_path>
 *
 * Exit status 0 when every byte was handed to the spooler, 1 otherwise. */
#include <windows.h>
#include <winspool.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Reads the whole file at `path` into a new buffer. On failure returns NULL
 * and points *error at the text to report. */
static unsigned char *ReadFileToBuffer(const char *path, DWORD *size_out, const char **error) {
  FILE *f = fopen(path, "rb");
  if (!f) {
    *error = "Unable to open file";
    return NULL;
  }
  long long size = -1;
  if (_fseeki64(f, 0, SEEK_END) == 0) size = _ftelli64(f);
  /* The spooler takes at most a 32-bit count in one write. */
  if (size < 0 || (unsigned long long)size > 0xFFFFFFFFull || _fseeki64(f, 0, SEEK_SET) != 0) {
    fclose(f);
    *error = "Unable to read file";
    return NULL;
  }
  unsigned char *buf = malloc(size > 0 ? (size_t)size : 1);
  if (!buf || fread(buf, 1, (size_t)size, f) != (size_t)size) {
    free(buf);
    fclose(f);
    *error = "Unable to read file";
    return NULL;
  }
  fclose(f);
  *size_out = (DWORD)size;
  return buf;
}

/* One document of data type RAW, no pages: the spooler passes the bytes to
 * the printer without rendering them. */
static BOOL RawDataToXpsPrinter(const char *printer_name, const unsigned char *data, DWORD count) {
  HANDLE printer = NULL;
  DWORD written = 0;
  BOOL status = OpenPrinterA((LPSTR)printer_name, &printer, NULL);
  if (status) {
    DOC_INFO_1A doc;
    doc.pDocName = (LPSTR) "Raw Print Document";
    doc.pOutputFile = NULL;
    doc.pDatatype = (LPSTR) "RAW";
    DWORD job = StartDocPrinterA(printer, 1, (LPBYTE)&doc);
    if (job != 0) status = WritePrinter(printer, (LPVOID)data, count, &written);
    else status = FALSE; /* no job, nothing sent: even an empty file is not "sent" */
    EndDocPrinter(printer);
    ClosePrinter(printer);
  }
  return status && written == count;
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "Usage: %s <printer_name> <file_path>\n", argc > 0 ? argv[0] : "rp.exe");
    return 1;
  }
  DWORD size = 0;
  const char *error = NULL;
  unsigned char *data = ReadFileToBuffer(argv[2], &size, &error);
  if (!data) {
    fprintf(stderr, "Error: %s\n", error);
    return 1;
  }
  size_t len = strlen(argv[1]);
  char *name = malloc(len + 1);
  if (!name) {
    free(data);
    fprintf(stderr, "Failed to send data to printer.\n");
    return 1;
  }
  memcpy(name, argv[1], len + 1);
  BOOL sent = RawDataToXpsPrinter(name, data, size);
  free(name);
  free(data);
  if (sent) {
    printf("Data sent to printer successfully.\n");
    return 0;
  }
  fprintf(stderr, "Failed to send data to printer.\n");
  return 1;
}
