<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>CardProgress</name>
    <message>
        <source>%1 bytes</source>
        <translation>%1 Bytes</translation>
    </message>
    <message>
        <source>%1 KB</source>
        <translation>%1 KB</translation>
    </message>
    <message>
        <source>%1 MB</source>
        <translation>%1 MB</translation>
    </message>
    <message>
        <source>%1 GB</source>
        <translation>%1 GB</translation>
    </message>
    <message>
        <source>about %1 s left</source>
        <translation>noch etwa %1 s</translation>
    </message>
    <message>
        <source>about %1 min left</source>
        <translation>noch etwa %1 min</translation>
    </message>
    <message>
        <source>about %1 h %2 min left</source>
        <translation>noch etwa %1 h %2 min</translation>
    </message>
    <message>
        <source>%1 of 1 file done</source>
        <translation>%1 von 1 Datei fertig</translation>
    </message>
    <message>
        <source>%1 of %2 files done</source>
        <translation>%1 von %2 Dateien fertig</translation>
    </message>
    <message>
        <source>Files processed: %1</source>
        <translation>Verarbeitete Dateien: %1</translation>
    </message>
    <message>
        <source>Errors: %1</source>
        <translation>Fehler: %1</translation>
    </message>
    <message>
        <source>File: %1</source>
        <translation>Datei: %1</translation>
    </message>
    <message>
        <source> (signing in again)</source>
        <translation> (erneute Anmeldung)</translation>
    </message>
    <message>
        <source> (trying again after: %1)</source>
        <translation> (neuer Versuch nach: %1)</translation>
    </message>
    <message>
        <source> of </source>
        <translation> von </translation>
    </message>
    <message>
        <source>Reducing noise</source>
        <translation>Rauschminderung</translation>
    </message>
    <message>
        <source>Noise reduced, preparing the upload</source>
        <translation>Rauschen gemindert, Upload wird vorbereitet</translation>
    </message>
    <message>
        <source>Preparing the file for upload</source>
        <translation>Datei wird für den Upload vorbereitet</translation>
    </message>
    <message>
        <source>Uploading</source>
        <translation>Hochladen</translation>
    </message>
    <message>
        <source>Downloading the result</source>
        <translation>Ergebnis wird heruntergeladen</translation>
    </message>
    <message>
        <source>Queued at the service</source>
        <translation>Beim Dienst in der Warteschlange</translation>
    </message>
    <message>
        <source>At the service</source>
        <translation>Beim Dienst</translation>
    </message>
    <message>
        <source>Starting the upload</source>
        <translation>Upload wird gestartet</translation>
    </message>
    <message>
        <source>Saving the result</source>
        <translation>Ergebnis wird gespeichert</translation>
    </message>
    <message>
        <source>Adjusting the downloaded audio</source>
        <translation>Heruntergeladenes Audio wird angepasst</translation>
    </message>
    <message>
        <source>In the queue</source>
        <translation>In der Warteschlange</translation>
    </message>
    <message>
        <source>Will not start until resumed</source>
        <translation>Startet erst nach dem Fortsetzen</translation>
    </message>
    <message>
        <source>Added to queue:</source>
        <translation>Zur Warteschlange hinzugefügt:</translation>
    </message>
    <message>
        <source>Audio files ready</source>
        <translation>Audiodateien fertig</translation>
    </message>
    <message>
        <source>Video files ready</source>
        <translation>Videodateien fertig</translation>
    </message>
</context>
<context>
    <name>DlgAddMultpleFiles</name>
    <message>
        <source>Add file</source>
        <translation>Datei hinzufügen</translation>
    </message>
    <message>
        <source>New files in folder</source>
        <translation>Neue Dateien im Ordner</translation>
    </message>
    <message>
        <source>Save in original location</source>
        <translation>Am ursprünglichen Ort speichern</translation>
    </message>
    <message>
        <source>Save to:</source>
        <translation>Speichern in:</translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>Durchsuchen</translation>
    </message>
    <message>
        <source>Suffix:</source>
        <translation>Suffix:</translation>
    </message>
    <message>
        <source>Don&apos;t show this window again</source>
        <translation>Dieses Fenster nicht mehr anzeigen</translation>
    </message>
    <message>
        <source>Source folder: </source>
        <translation>Quellordner: </translation>
    </message>
    <message>
        <source>Save to: </source>
        <translation>Speichern in: </translation>
    </message>
    <message>
        <source>save as: </source>
        <translation>speichern als: </translation>
    </message>
    <message>
        <source>Invalid path</source>
        <translation>Ungültiger Pfad</translation>
    </message>
    <message>
        <source>Folder doesn&apos;t exist: </source>
        <translation>Der Ordner existiert nicht: </translation>
    </message>
    <message>
        <source>Preset combobox
</source>
        <translation>Auswahl der Voreinstellung
</translation>
    </message>
    <message>
        <source>File name
</source>
        <translation>Dateiname
</translation>
    </message>
    <message>
        <source>Validation Error</source>
        <translation>Ungültige Eingabe</translation>
    </message>
    <message>
        <source>Please fill in all required fields:
</source>
        <translation>Bitte füllen Sie alle Pflichtfelder aus:
</translation>
    </message>
    <message>
        <source>Select Directory</source>
        <translation>Ordner auswählen</translation>
    </message>
</context>
<context>
    <name>FileIntake</name>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>The service is not ready: </source>
        <translation>Der Dienst ist nicht bereit: </translation>
    </message>
    <message>
        <source>Files not added</source>
        <translation>Dateien nicht hinzugefügt</translation>
    </message>
    <message>
        <source>These files were not added:
</source>
        <translation>Diese Dateien wurden nicht hinzugefügt:
</translation>
    </message>
    <message>
        <source>... and %1 more</source>
        <translation>... und %1 weitere</translation>
    </message>
</context>
<context>
    <name>IntakeTypes</name>
    <message>
        <source>videos need ffmpeg, which was not found (File -&gt; Setup)</source>
        <translation>Videos brauchen ffmpeg, das nicht gefunden wurde (Datei -&gt; Einstellungen)</translation>
    </message>
    <message>
        <source>only WAV and MP3 files (and videos) can be submitted</source>
        <translation>nur WAV- und MP3-Dateien (und Videos) können gesendet werden</translation>
    </message>
</context>
<context>
    <name>LoginError</name>
    <message>
        <source>Can&apos;t log in: Invalid username/password (401)</source>
        <translation>Anmeldung nicht möglich: Zugangsdaten ungültig (401)</translation>
    </message>
    <message>
        <source>Can&apos;t log in: No username/password (400)</source>
        <translation>Anmeldung nicht möglich: Zugangsdaten fehlen (400)</translation>
    </message>
</context>
<context>
    <name>LoudnessCurveDialog</name>
    <message>
        <source>Loudness</source>
        <translation>Lautheit</translation>
    </message>
</context>
<context>
    <name>LoudnessCurveWidget</name>
    <message>
        <source>Short-term loudness</source>
        <translation>Kurzzeit-Lautheit</translation>
    </message>
    <message>
        <source>Select a measured file to see its loudness over time.</source>
        <translation>Wählen Sie eine gemessene Datei, um ihren Lautheitsverlauf zu sehen.</translation>
    </message>
    <message>
        <source>Before: %1 LUFS, TP max %2 dBTP</source>
        <translation>Vorher: %1 LUFS, TP max. %2 dBTP</translation>
    </message>
    <message>
        <source>After: %1 LUFS, TP max %2 dBTP</source>
        <translation>Nachher: %1 LUFS, TP max. %2 dBTP</translation>
    </message>
    <message>
        <source>Target %1 LUFS</source>
        <translation>Ziel %1 LUFS</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Brivasto desktop</source>
        <translation>Brivasto desktop</translation>
    </message>
    <message>
        <source>Add file</source>
        <translation>Datei hinzufügen</translation>
    </message>
    <message>
        <source>Add file (quick test)</source>
        <translation>Datei hinzufügen (Schnelltest)</translation>
    </message>
    <message>
        <source>Open folder wizard</source>
        <translation>Ordner-Assistent öffnen</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Fertig</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Video tasks</source>
        <translation>Videoaufgaben</translation>
    </message>
    <message>
        <source>Audio encoder</source>
        <translation>Audio-Encoder</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>&amp;Queue</source>
        <translation>&amp;Warteschlange</translation>
    </message>
    <message>
        <source>&amp;Account</source>
        <translation>&amp;Konto</translation>
    </message>
    <message>
        <source>&amp;Tools</source>
        <translation>W&amp;erkzeuge</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>&amp;Add file to queue</source>
        <translation>Datei zur Warteschlange &amp;hinzufügen</translation>
    </message>
    <message>
        <source>&amp;Setup</source>
        <translation>&amp;Einstellungen</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>&amp;Clear done/error</source>
        <translation>Fertige/fehlerhafte &amp;entfernen</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>Ü&amp;ber</translation>
    </message>
    <message>
        <source>Log &amp;in</source>
        <translation>&amp;Anmelden</translation>
    </message>
    <message>
        <source>Log &amp;out</source>
        <translation>Ab&amp;melden</translation>
    </message>
    <message>
        <source>&amp;Resubmit files with errors</source>
        <translation>Fehlerhafte Dateien e&amp;rneut senden</translation>
    </message>
    <message>
        <source>&amp;MP3 Encoder</source>
        <translation>&amp;MP3-Encoder</translation>
    </message>
    <message>
        <source>&amp;Loudness normalizer</source>
        <translation>&amp;Lautheitsnormalisierung</translation>
    </message>
    <message>
        <source>Cannot open the folder</source>
        <translation>Der Ordner lässt sich nicht öffnen</translation>
    </message>
    <message>
        <source>Neither a file manager nor a program for folders opened %1.</source>
        <translation>Weder ein Dateimanager noch ein Programm für Ordner hat %1 geöffnet.</translation>
    </message>
    <message>
        <source>Initializing</source>
        <translation>Wird gestartet</translation>
    </message>
    <message>
        <source>... and %1 more</source>
        <translation>... und %1 weitere</translation>
    </message>
    <message>
        <source>Files not added</source>
        <translation>Dateien nicht hinzugefügt</translation>
    </message>
    <message>
        <source> - Not added: </source>
        <translation> - Nicht hinzugefügt: </translation>
    </message>
    <message>
        <source> (and %1 more)</source>
        <translation> (und %1 weitere)</translation>
    </message>
    <message>
        <source>Error adding files</source>
        <translation>Fehler beim Hinzufügen von Dateien</translation>
    </message>
    <message>
        <source>Waiting for file submission</source>
        <translation>Wartet auf das Senden einer Datei</translation>
    </message>
    <message>
        <source> - Credit: </source>
        <translation> - Guthaben: </translation>
    </message>
    <message>
        <source> - Cannot write the journal: </source>
        <translation> - Das Journal lässt sich nicht schreiben: </translation>
    </message>
    <message>
        <source> - 1 file of the last run resumed</source>
        <translation> - 1 Datei des letzten Laufs wird fortgesetzt</translation>
    </message>
    <message>
        <source> - %1 files of the last run resumed</source>
        <translation> - %1 Dateien des letzten Laufs werden fortgesetzt</translation>
    </message>
    <message>
        <source>Offline: retrying in %1 s</source>
        <translation>Offline: neuer Versuch in %1 s</translation>
    </message>
    <message>
        <source>Offline: retrying now</source>
        <translation>Offline: neuer Versuch läuft</translation>
    </message>
    <message>
        <source>Start at login</source>
        <translation>Beim Anmelden starten</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message>
        <source>Brivasto desktop client 

Version: </source>
        <translation>Brivasto-Desktop-Client 

Version: </translation>
    </message>
    <message>
        <source>Please check manually for software update</source>
        <translation>Bitte prüfen Sie selbst, ob es eine neue Version gibt</translation>
    </message>
    <message>
        <source>-</source>
        <translation>-</translation>
    </message>
    <message>
        <source>Test 1</source>
        <translation>Test 1</translation>
    </message>
    <message>
        <source>Test 2</source>
        <translation>Test 2</translation>
    </message>
    <message>
        <source>Ctrl+O</source>
        <translation>Ctrl+O</translation>
    </message>
    <message>
        <source>Ctrl+,</source>
        <translation>Ctrl+,</translation>
    </message>
    <message>
        <source>Ctrl+Q</source>
        <translation>Ctrl+Q</translation>
    </message>
    <message>
        <source>F1</source>
        <translation>F1</translation>
    </message>
</context>
<context>
    <name>OpenFilesIntake</name>
    <message>
        <source>Not found: </source>
        <translation>Nicht gefunden: </translation>
    </message>
    <message>
        <source>A folder, not a file: </source>
        <translation>Ein Ordner, keine Datei: </translation>
    </message>
    <message>
        <source>Files not added</source>
        <translation>Dateien nicht hinzugefügt</translation>
    </message>
</context>
<context>
    <name>QueueCards</name>
    <message>
        <source>Click to see the loudness of the normalised results over time</source>
        <translation>Klicken, um den Lautheitsverlauf der normalisierten Ergebnisse zu sehen</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Fertig</translation>
    </message>
    <message>
        <source>Done (%1)</source>
        <translation>Fertig (%1)</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Error (%1)</source>
        <translation>Fehler (%1)</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Anhalten</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Fortsetzen</translation>
    </message>
    <message>
        <source>Submit with another preset</source>
        <translation>Mit anderer Voreinstellung senden</translation>
    </message>
    <message>
        <source>Remove from list</source>
        <translation>Aus der Liste entfernen</translation>
    </message>
    <message>
        <source>Submit again</source>
        <translation>Erneut senden</translation>
    </message>
</context>
<context>
    <name>QueueFileWidget</name>
    <message>
        <source>Source: </source>
        <translation>Quelle: </translation>
    </message>
    <message>
        <source>
Destination: </source>
        <translation>
Ziel: </translation>
    </message>
</context>
<context>
    <name>QueueManager</name>
    <message>
        <source>Initializing</source>
        <translation>Wird gestartet</translation>
    </message>
    <message>
        <source>Running</source>
        <translation>Bereit</translation>
    </message>
    <message>
        <source>Finished</source>
        <translation>Beendet</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Waiting For Login Info</source>
        <translation>Wartet auf Anmeldedaten</translation>
    </message>
    <message>
        <source>Getting presets</source>
        <translation>Voreinstellungen werden geladen</translation>
    </message>
    <message>
        <source>(Unknown state)</source>
        <translation>(Unbekannter Zustand)</translation>
    </message>
    <message>
        <source>Source file does not exist.</source>
        <translation>Die Quelldatei existiert nicht.</translation>
    </message>
    <message>
        <source>Destination directory does not exist.</source>
        <translation>Der Zielordner existiert nicht.</translation>
    </message>
</context>
<context>
    <name>QueuedFile</name>
    <message>
        <source>Waiting</source>
        <translation>Wartet</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>Angehalten</translation>
    </message>
    <message>
        <source>Pre processing</source>
        <translation>Vorverarbeitung</translation>
    </message>
    <message>
        <source>Running</source>
        <translation>In Arbeit</translation>
    </message>
    <message>
        <source>Post processing</source>
        <translation>Nachbearbeitung</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Fertig</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Canceled</source>
        <translation>Abgebrochen</translation>
    </message>
    <message>
        <source>Unknown State</source>
        <translation>Unbekannter Zustand</translation>
    </message>
</context>
<context>
    <name>ScanPathCheck</name>
    <message>
        <source>The path %1 does not exist.</source>
        <translation>Der Pfad %1 existiert nicht.</translation>
    </message>
    <message>
        <source>The output path %1 does not exist.</source>
        <translation>Der Ausgabepfad %1 existiert nicht.</translation>
    </message>
    <message>
        <source>The folder %1 has no preset. Choose one.</source>
        <translation>Der Ordner %1 hat keine Voreinstellung. Wählen Sie eine aus.</translation>
    </message>
    <message>
        <source>The preset &quot;%1&quot; of %2 cannot be checked before the service&apos;s presets have arrived. Sign in first.</source>
        <translation>Die Voreinstellung „%1“ von %2 lässt sich erst prüfen, wenn die Voreinstellungen des Dienstes eingetroffen sind. Melden Sie sich zuerst an.</translation>
    </message>
    <message>
        <source>The preset &quot;%1&quot; of %2 is no longer offered by the service. Choose another one.</source>
        <translation>Die Voreinstellung „%1“ von %2 wird vom Dienst nicht mehr angeboten. Wählen Sie eine andere aus.</translation>
    </message>
    <message>
        <source>lufs/dbrms (lowercase) not allowed in suffix</source>
        <translation>lufs/dbrms (in Kleinbuchstaben) ist im Suffix nicht erlaubt</translation>
    </message>
</context>
<context>
    <name>Settings</name>
    <message>
        <source>The remembered password could not be read from the system keychain: %1. You will be asked for it at each start until the keychain answers.</source>
        <translation>Das gespeicherte Passwort ließ sich nicht aus dem Schlüsselbund des Systems lesen: %1. Sie werden bei jedem Start danach gefragt, bis der Schlüsselbund antwortet.</translation>
    </message>
    <message>
        <source>The password could not be stored in the system keychain: %1. You will be asked for it at the next start.</source>
        <translation>Das Passwort ließ sich nicht im Schlüsselbund des Systems speichern: %1. Sie werden beim nächsten Start danach gefragt.</translation>
    </message>
    <message>
        <source>The remembered password could not be removed from the system keychain: %1.</source>
        <translation>Das gespeicherte Passwort ließ sich nicht aus dem Schlüsselbund des Systems entfernen: %1.</translation>
    </message>
</context>
<context>
    <name>Startup</name>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Error loading token lib</source>
        <translation>Die Token-Bibliothek lässt sich nicht laden</translation>
    </message>
    <message>
        <source>The settings file could not be read completely:</source>
        <translation>Die Einstellungsdatei ließ sich nicht vollständig lesen:</translation>
    </message>
    <message>
        <source>The settings file cannot be read:</source>
        <translation>Die Einstellungsdatei lässt sich nicht lesen:</translation>
    </message>
    <message>
        <source>The settings read before the fault are used, and the file is written anew at exit. The file as it was is kept as:
%1</source>
        <translation>Die bis zum Fehler gelesenen Einstellungen werden verwendet, und die Datei wird beim Beenden neu geschrieben. Die Datei, wie sie war, wird aufbewahrt als:
%1</translation>
    </message>
    <message>
        <source>No copy of it could be made, so it is left as it is. </source>
        <translation>Es ließ sich keine Kopie anlegen, daher bleibt sie unverändert. </translation>
    </message>
    <message>
        <source>The defaults are used, and the file is left as it is. </source>
        <translation>Die Standardwerte werden verwendet, und die Datei bleibt unverändert. </translation>
    </message>
    <message>
        <source>Settings changed in this session will not be saved.</source>
        <translation>In dieser Sitzung geänderte Einstellungen werden nicht gespeichert.</translation>
    </message>
    <message>
        <source>The journal of processed files cannot be read:
%1
(%2)

</source>
        <translation>Das Journal der verarbeiteten Dateien lässt sich nicht lesen:
%1
(%2)

</translation>
    </message>
    <message>
        <source>It was moved aside as:
%1

</source>
        <translation>Es wurde beiseitegelegt als:
%1

</translation>
    </message>
    <message>
        <source>No journal is kept in this session: files not finished when the client stops are not carried on at the next start.</source>
        <translation>In dieser Sitzung wird kein Journal geführt: Dateien, die beim Beenden des Clients nicht fertig sind, werden beim nächsten Start nicht fortgesetzt.</translation>
    </message>
    <message>
        <source>A new, empty journal is used: files of earlier runs are not shown.</source>
        <translation>Ein neues, leeres Journal wird verwendet: Dateien früherer Läufe werden nicht angezeigt.</translation>
    </message>
</context>
<context>
    <name>UpdateCheck</name>
    <message>
        <source>New version available</source>
        <translation>Neue Version verfügbar</translation>
    </message>
</context>
<context>
    <name>VideoTaskTree</name>
    <message>
        <source>Video name</source>
        <translation>Videoname</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>Pfad</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Result</source>
        <translation>Ergebnis</translation>
    </message>
</context>
<context>
    <name>dlgAddFile</name>
    <message>
        <source>Add audio file</source>
        <translation>Audiodatei hinzufügen</translation>
    </message>
    <message>
        <source>Source File:</source>
        <translation>Quelldatei:</translation>
    </message>
    <message>
        <source>-</source>
        <translation>-</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>Destination file:</source>
        <translation>Zieldatei:</translation>
    </message>
    <message>
        <source>Preset:</source>
        <translation>Voreinstellung:</translation>
    </message>
    <message>
        <source>The source file does not exist.</source>
        <translation>Die Quelldatei existiert nicht.</translation>
    </message>
    <message>
        <source>Only WAV and MP3 files can be submitted.</source>
        <translation>Nur WAV- und MP3-Dateien können gesendet werden.</translation>
    </message>
    <message>
        <source>The destination folder does not exist.</source>
        <translation>Der Zielordner existiert nicht.</translation>
    </message>
    <message>
        <source>Browse File...</source>
        <translation>Datei auswählen...</translation>
    </message>
    <message>
        <source>Save as...</source>
        <translation>Speichern unter...</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Audio files (*.wav *.mp3)</source>
        <translation>Audiodateien (*.wav *.mp3)</translation>
    </message>
    <message>
        <source>Audio files (*.wav *.mp3 *.WAV *.MP3)</source>
        <translation>Audiodateien (*.wav *.mp3 *.WAV *.MP3)</translation>
    </message>
</context>
<context>
    <name>dlgAddNewFolderWizard</name>
    <message>
        <source>New watched folder</source>
        <translation>Neuer überwachter Ordner</translation>
    </message>
    <message>
        <source>Welcome</source>
        <translation>Willkommen</translation>
    </message>
    <message>
        <source>This window will help you set up a folder that will be watched by the application.</source>
        <translation>Dieses Fenster hilft Ihnen, einen Ordner einzurichten, den das Programm überwacht.</translation>
    </message>
    <message>
        <source>Files saved to this folder, will be automatically submitted to Brivasto, and the processed audio saved back to this computer.</source>
        <translation>Dateien, die in diesem Ordner gespeichert werden, gehen automatisch an Brivasto, und das bearbeitete Audio wird wieder auf diesem Computer gespeichert.</translation>
    </message>
    <message>
        <source>-</source>
        <translation>-</translation>
    </message>
    <message>
        <source>Don&apos;t show this again</source>
        <translation>Nicht mehr anzeigen</translation>
    </message>
    <message>
        <source>Select the input folder</source>
        <translation>Eingangsordner auswählen</translation>
    </message>
    <message>
        <source>Please select the folder that will be monitored for new files</source>
        <translation>Bitte wählen Sie den Ordner, der auf neue Dateien überwacht wird</translation>
    </message>
    <message>
        <source>Folder path</source>
        <translation>Ordnerpfad</translation>
    </message>
    <message>
        <source>&amp;New folder...</source>
        <translation>&amp;Neuer Ordner...</translation>
    </message>
    <message>
        <source>Select the output folder</source>
        <translation>Ausgabeordner auswählen</translation>
    </message>
    <message>
        <source>Please select the folder where the processed files from Brivasto will be stored</source>
        <translation>Bitte wählen Sie den Ordner, in dem die von Brivasto bearbeiteten Dateien gespeichert werden</translation>
    </message>
    <message>
        <source>Preset</source>
        <translation>Voreinstellung</translation>
    </message>
    <message>
        <source>Select the preset that will be used by default for new files detected at this watched folder.</source>
        <translation>Wählen Sie die Voreinstellung, die für neue Dateien in diesem überwachten Ordner verwendet wird.</translation>
    </message>
    <message>
        <source>Finished</source>
        <translation>Fertig</translation>
    </message>
    <message>
        <source>.</source>
        <translation>.</translation>
    </message>
    <message>
        <source>Watch folder</source>
        <translation>Ordner überwachen</translation>
    </message>
    <message>
        <source>A folder name cannot contain &quot;/&quot;.</source>
        <translation>Ein Ordnername darf kein „/“ enthalten.</translation>
    </message>
    <message>
        <source>The folder &quot;%1&quot; could not be made in %2.</source>
        <translation>Der Ordner „%1“ ließ sich in %2 nicht anlegen.</translation>
    </message>
    <message>
        <source>New folder</source>
        <translation>Neuer Ordner</translation>
    </message>
    <message>
        <source>Name of the new folder in %1:</source>
        <translation>Name des neuen Ordners in %1:</translation>
    </message>
    <message>
        <source>Waiting for presets...</source>
        <translation>Warte auf die Voreinstellungen...</translation>
    </message>
    <message>
        <source>Click next to continue.</source>
        <translation>Klicken Sie auf „Weiter“, um fortzufahren.</translation>
    </message>
    <message>
        <source>Please select a folder</source>
        <translation>Bitte wählen Sie einen Ordner</translation>
    </message>
    <message>
        <source>Please select a preset</source>
        <translation>Bitte wählen Sie eine Voreinstellung</translation>
    </message>
    <message>
        <source>Press Finish to start watching the folder.</source>
        <translation>Klicken Sie auf „Abschließen“, um die Überwachung des Ordners zu starten.</translation>
    </message>
    <message>
        <source>The folder &quot;{f1}&quot; will be watched by the application.

Files detected will be submitted to Brivasto using preset &quot;{preset}&quot;

The processed file from Brivasto will be stored at &quot;{f2}&quot;   

You will be able to modify these settings using the File-&gt;Setup menu</source>
        <translation>Der Ordner „{f1}“ wird vom Programm überwacht.

Gefundene Dateien gehen mit der Voreinstellung „{preset}“ an Brivasto.

Die von Brivasto bearbeitete Datei wird unter „{f2}“ gespeichert.

Sie können diese Einstellungen über das Menü Datei -&gt; Einstellungen ändern.</translation>
    </message>
</context>
<context>
    <name>dlgEncoder</name>
    <message>
        <source>MP3 Encoder</source>
        <translation>MP3-Encoder</translation>
    </message>
    <message>
        <source>&amp;Add files...</source>
        <translation>Dateien &amp;hinzufügen...</translation>
    </message>
    <message>
        <source>Encode</source>
        <translation>Kodieren</translation>
    </message>
    <message>
        <source>BitRate</source>
        <translation>Bitrate</translation>
    </message>
    <message>
        <source>96</source>
        <translation>96</translation>
    </message>
    <message>
        <source>128</source>
        <translation>128</translation>
    </message>
    <message>
        <source>160</source>
        <translation>160</translation>
    </message>
    <message>
        <source>192</source>
        <translation>192</translation>
    </message>
    <message>
        <source>256</source>
        <translation>256</translation>
    </message>
    <message>
        <source>320</source>
        <translation>320</translation>
    </message>
    <message>
        <source>Drop audio files here, or press &quot;Add files...&quot;.</source>
        <translation>Audiodateien hierher ziehen oder „Dateien hinzufügen...“ drücken.</translation>
    </message>
    <message>
        <source>Add files</source>
        <translation>Dateien hinzufügen</translation>
    </message>
    <message>
        <source>Audio files (*.wav *.mp3 *.flac *.ogg *.aif *.aiff *.WAV *.MP3 *.FLAC *.OGG *.AIF *.AIFF);;All files (*)</source>
        <translation>Audiodateien (*.wav *.mp3 *.flac *.ogg *.aif *.aiff *.WAV *.MP3 *.FLAC *.OGG *.AIF *.AIFF);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>MP3 encoder: %1</source>
        <translation>MP3-Encoder: %1</translation>
    </message>
</context>
<context>
    <name>dlgLogin</name>
    <message>
        <source>Log in</source>
        <translation>Anmelden</translation>
    </message>
    <message>
        <source>Please insert your user details to 
login into Brivasto</source>
        <translation>Bitte geben Sie Ihre Zugangsdaten ein, 
um sich bei Brivasto anzumelden</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>Benutzername</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <source>Show Password</source>
        <translation>Passwort anzeigen</translation>
    </message>
    <message>
        <source>Remember login details</source>
        <translation>Zugangsdaten merken</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;API URL:&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;API-URL:&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Set API address</source>
        <translation>API-Adresse festlegen</translation>
    </message>
    <message>
        <source>This URL will be used to acces the Brivasto API:</source>
        <translation>Unter dieser URL wird die Brivasto-API angesprochen:</translation>
    </message>
    <message>
        <source>Log in OK</source>
        <translation>Anmeldung erfolgreich</translation>
    </message>
    <message>
        <source>API URL: </source>
        <translation>API-URL: </translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;-&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;-&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
<context>
    <name>dlgLoudness</name>
    <message>
        <source>Loudness normalization</source>
        <translation>Lautheitsnormalisierung</translation>
    </message>
    <message>
        <source>Drop WAV files here, or press &quot;Add files…&quot; to choose them. Each file is measured: integrated loudness, loudness range, true peak and RMS level.</source>
        <translation>WAV-Dateien hierher ziehen oder mit „Dateien hinzufügen…“ auswählen. Jede Datei wird gemessen: integrierte Lautheit, Lautheitsbereich, True Peak und RMS-Pegel.</translation>
    </message>
    <message>
        <source>Normalized files</source>
        <translation>Normalisierte Dateien</translation>
    </message>
    <message>
        <source>True-peak ceiling</source>
        <translation>True-Peak-Obergrenze</translation>
    </message>
    <message>
        <source>Keep the true peak of every normalised file at or below this level: a look-ahead limiter takes the peaks down after the gain. Without it a file may clip.</source>
        <translation>Hält den True Peak jeder normalisierten Datei auf oder unter diesem Pegel: Ein vorausschauender Limiter senkt die Spitzen nach der Verstärkung. Ohne ihn kann eine Datei übersteuern.</translation>
    </message>
    <message>
        <source> dBTP</source>
        <translation> dBTP</translation>
    </message>
    <message>
        <source>Add files…</source>
        <translation>Dateien hinzufügen…</translation>
    </message>
    <message>
        <source>Export CSV…</source>
        <translation>CSV exportieren…</translation>
    </message>
    <message>
        <source>Save the figures of all files as a table (CSV)</source>
        <translation>Die Messwerte aller Dateien als Tabelle (CSV) speichern</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Leeren</translation>
    </message>
    <message>
        <source>Normalize</source>
        <translation>Normalisieren</translation>
    </message>
    <message>
        <source>Loudness</source>
        <translation>Lautheit</translation>
    </message>
    <message>
        <source>-18 LUFS</source>
        <translation>-18 LUFS</translation>
    </message>
    <message>
        <source>-16 LUFS</source>
        <translation>-16 LUFS</translation>
    </message>
    <message>
        <source>-14 LUFS</source>
        <translation>-14 LUFS</translation>
    </message>
    <message>
        <source>RMS</source>
        <translation>RMS</translation>
    </message>
    <message>
        <source>-23 dB</source>
        <translation>-23 dB</translation>
    </message>
    <message>
        <source>-20 dB</source>
        <translation>-20 dB</translation>
    </message>
    <message>
        <source>-18 dB</source>
        <translation>-18 dB</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Datei</translation>
    </message>
    <message>
        <source>Integrated
(LUFS)</source>
        <translation>Integriert
(LUFS)</translation>
    </message>
    <message>
        <source>Range
(LU)</source>
        <translation>Bereich
(LU)</translation>
    </message>
    <message>
        <source>True peak
(dBTP)</source>
        <translation>True Peak
(dBTP)</translation>
    </message>
    <message>
        <source>RMS
(dB)</source>
        <translation>RMS
(dB)</translation>
    </message>
    <message>
        <source>Gain
(dB)</source>
        <translation>Verstärkung
(dB)</translation>
    </message>
    <message>
        <source>Result</source>
        <translation>Ergebnis</translation>
    </message>
    <message>
        <source>Add files</source>
        <translation>Dateien hinzufügen</translation>
    </message>
    <message>
        <source>WAV files (*.wav *.WAV)</source>
        <translation>WAV-Dateien (*.wav *.WAV)</translation>
    </message>
    <message>
        <source>Processing</source>
        <translation>Verarbeitung</translation>
    </message>
    <message>
        <source>A file is still being measured</source>
        <translation>Eine Datei wird noch gemessen</translation>
    </message>
    <message>
        <source>Export CSV</source>
        <translation>CSV exportieren</translation>
    </message>
    <message>
        <source>CSV files (*.csv)</source>
        <translation>CSV-Dateien (*.csv)</translation>
    </message>
    <message>
        <source>The figures could not be saved to %1: %2</source>
        <translation>Die Messwerte ließen sich nicht in %1 speichern: %2</translation>
    </message>
    <message>
        <source>Audio files are being normalized</source>
        <translation>Audiodateien werden normalisiert</translation>
    </message>
    <message>
        <source>Measuring…</source>
        <translation>Wird gemessen…</translation>
    </message>
    <message>
        <source>Measurement failed: </source>
        <translation>Messung fehlgeschlagen: </translation>
    </message>
    <message>
        <source>Waiting</source>
        <translation>Wartet</translation>
    </message>
    <message>
        <source>Encoding started...</source>
        <translation>Schreiben gestartet...</translation>
    </message>
    <message>
        <source>... failed: no free file name</source>
        <translation>... fehlgeschlagen: kein freier Dateiname</translation>
    </message>
    <message>
        <source>Failed: no free file name</source>
        <translation>Fehlgeschlagen: kein freier Dateiname</translation>
    </message>
    <message>
        <source>Writing…</source>
        <translation>Wird geschrieben…</translation>
    </message>
    <message>
        <source>writing the file failed</source>
        <translation>das Schreiben der Datei ist fehlgeschlagen</translation>
    </message>
    <message>
        <source>%1 (error %2)</source>
        <translation>%1 (Fehler %2)</translation>
    </message>
    <message>
        <source>... failed: </source>
        <translation>... fehlgeschlagen: </translation>
    </message>
    <message>
        <source>Failed: </source>
        <translation>Fehlgeschlagen: </translation>
    </message>
    <message>
        <source>would clip by %1 dB</source>
        <translation>würde um %1 dB übersteuern</translation>
    </message>
    <message>
        <source>limited by %1 dB</source>
        <translation>um %1 dB begrenzt</translation>
    </message>
    <message>
        <source> OK</source>
        <translation> OK</translation>
    </message>
    <message>
        <source>OK: </source>
        <translation>OK: </translation>
    </message>
    <message>
        <source>%1 LUFS, %2 dBTP</source>
        <translation>%1 LUFS, %2 dBTP</translation>
    </message>
    <message>
        <source>, limited by %1 dB</source>
        <translation>, um %1 dB begrenzt</translation>
    </message>
    <message>
        <source>, would clip by %1 dB</source>
        <translation>, würde um %1 dB übersteuern</translation>
    </message>
</context>
<context>
    <name>dlgSetupWindow</name>
    <message>
        <source>Setup</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Allgemein</translation>
    </message>
    <message>
        <source>Hide when close button is clicked</source>
        <translation>Beim Schließen des Fensters in den Infobereich minimieren</translation>
    </message>
    <message>
        <source>Parallel jobs</source>
        <translation>Gleichzeitige Aufträge</translation>
    </message>
    <message>
        <source>How many files are with the service at the same time</source>
        <translation>Wie viele Dateien gleichzeitig beim Dienst in Bearbeitung sind</translation>
    </message>
    <message>
        <source>Start at login</source>
        <translation>Beim Anmelden starten</translation>
    </message>
    <message>
        <source>Starts the client when you log in to the desktop, in the tray where there is one.</source>
        <translation>Startet den Client bei der Anmeldung am Desktop, im Infobereich, sofern vorhanden.</translation>
    </message>
    <message>
        <source>FFMpeg folder</source>
        <translation>FFmpeg-Ordner</translation>
    </message>
    <message>
        <source>Browse...</source>
        <translation>Durchsuchen...</translation>
    </message>
    <message>
        <source>Codec not found</source>
        <translation>Codec nicht gefunden</translation>
    </message>
    <message>
        <source>Reset settings</source>
        <translation>Einstellungen zurücksetzen</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>Konto</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>Benutzername</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <source>Show Password</source>
        <translation>Passwort anzeigen</translation>
    </message>
    <message>
        <source>Log out</source>
        <translation>Abmelden</translation>
    </message>
    <message>
        <source>Watched Folders</source>
        <translation>Überwachte Ordner</translation>
    </message>
    <message>
        <source>These folders will be watched by the software, and files saved to these folders will be automatically submitted to Brivasto.</source>
        <translation>Diese Ordner werden überwacht: Dateien, die dort gespeichert werden, gehen automatisch an Brivasto.</translation>
    </message>
    <message>
        <source>Add new folder</source>
        <translation>Neuen Ordner hinzufügen</translation>
    </message>
    <message>
        <source>Codec Found</source>
        <translation>Codec gefunden</translation>
    </message>
    <message>
        <source>Codec Not found - Video processing will be disabled</source>
        <translation>Codec nicht gefunden – die Videobearbeitung wird deaktiviert</translation>
    </message>
    <message>
        <source>Executable Files (*.exe)</source>
        <translation>Ausführbare Dateien (*.exe)</translation>
    </message>
    <message>
        <source>Open ffmpeg</source>
        <translation>ffmpeg öffnen</translation>
    </message>
    <message>
        <source>Show password</source>
        <translation>Passwort anzeigen</translation>
    </message>
    <message>
        <source>The current password will be erased, and the user logged out when the 
program is closed. Continue ?</source>
        <translation>Das aktuelle Passwort wird gelöscht und der Benutzer beim Beenden des 
Programms abgemeldet. Fortfahren?</translation>
    </message>
    <message>
        <source>Validation Error</source>
        <translation>Ungültige Eingabe</translation>
    </message>
    <message>
        <source>Found duplicate: 
%1
...and...
%2</source>
        <translation>Doppelter Eintrag: 
%1
...und...
%2</translation>
    </message>
    <message>
        <source>These folders were deleted and added again. Their records of the files already seen go with the deleted entry, so every file in them will be submitted again:

</source>
        <translation>Diese Ordner wurden gelöscht und erneut hinzugefügt. Die Liste der bereits gesehenen Dateien gehört zum gelöschten Eintrag, daher wird jede Datei darin erneut gesendet:

</translation>
    </message>
    <message>
        <source>
Continue?</source>
        <translation>
Fortfahren?</translation>
    </message>
    <message>
        <source>Folder added again</source>
        <translation>Ordner erneut hinzugefügt</translation>
    </message>
    <message>
        <source>Settings will be reset when the program is restarted</source>
        <translation>Die Einstellungen werden beim nächsten Programmstart zurückgesetzt</translation>
    </message>
    <message>
        <source>&apos;Replace original file&apos; was set for the following folder(s) that have more than one instance. 
This could result in noise reduction being applied multiple times to the same file.


</source>
        <translation>„Originaldatei ersetzen“ ist für folgende Ordner gesetzt, die mehrfach eingetragen sind. 
Dadurch könnte die Rauschunterdrückung mehrmals auf dieselbe Datei angewendet werden.


</translation>
    </message>
    <message>
        <source>Pre-process setting warning</source>
        <translation>Warnung zur Vorverarbeitung</translation>
    </message>
    <message>
        <source>1</source>
        <translation>1</translation>
    </message>
    <message>
        <source>2</source>
        <translation>2</translation>
    </message>
    <message>
        <source>3</source>
        <translation>3</translation>
    </message>
    <message>
        <source>4</source>
        <translation>4</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Application Running</source>
        <translation>Anwendung läuft bereits</translation>
    </message>
    <message>
        <source>Another instance of the Brivasto client is already running.</source>
        <translation>Eine andere Instanz des Brivasto-Clients läuft bereits.</translation>
    </message>
</context>
<context>
    <name>scanPathWidget</name>
    <message>
        <source>-</source>
        <translation>-</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Watched: </source>
        <translation>Überwacht: </translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>Durchsuchen</translation>
    </message>
    <message>
        <source>Save to: </source>
        <translation>Speichern in: </translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>Show Dialog</source>
        <translation>Dialog anzeigen</translation>
    </message>
    <message>
        <source>   If set, will show a dialog asking the preset for each new file detected</source>
        <translation>   Fragt bei jeder neu gefundenen Datei in einem Dialog nach der Voreinstellung</translation>
    </message>
    <message>
        <source>Preset</source>
        <translation>Voreinstellung</translation>
    </message>
    <message>
        <source>Suffix: </source>
        <translation>Suffix: </translation>
    </message>
    <message>
        <source>Convert to mp3</source>
        <translation>In MP3 umwandeln</translation>
    </message>
    <message>
        <source>Bitrate:</source>
        <translation>Bitrate:</translation>
    </message>
    <message>
        <source>Optional MP3 Suffix: </source>
        <translation>Optionales MP3-Suffix: </translation>
    </message>
    <message>
        <source>Delete processed WAVE files after encoding</source>
        <translation>Verarbeitete WAVE-Dateien nach dem Kodieren löschen</translation>
    </message>
    <message>
        <source>Mono audio processing: </source>
        <translation>Mono-Verarbeitung: </translation>
    </message>
    <message>
        <source>Convert mono files to stereo before submitting</source>
        <translation>Mono-Dateien vor dem Senden in Stereo umwandeln</translation>
    </message>
    <message>
        <source>Keep stereo files from Brivasto</source>
        <translation>Stereo-Dateien von Brivasto behalten</translation>
    </message>
    <message>
        <source>Post-Normalise: </source>
        <translation>Nachnormalisierung: </translation>
    </message>
    <message>
        <source>-19 LUFS</source>
        <translation>-19 LUFS</translation>
    </message>
    <message>
        <source>-18 LUFS</source>
        <translation>-18 LUFS</translation>
    </message>
    <message>
        <source>-16 LUFS</source>
        <translation>-16 LUFS</translation>
    </message>
    <message>
        <source>-14 LUFS</source>
        <translation>-14 LUFS</translation>
    </message>
    <message>
        <source>-23 dBrms</source>
        <translation>-23 dBrms</translation>
    </message>
    <message>
        <source>-20 dBrms</source>
        <translation>-20 dBrms</translation>
    </message>
    <message>
        <source>-18 dBrms</source>
        <translation>-18 dBrms</translation>
    </message>
    <message>
        <source>True-peak ceiling</source>
        <translation>True-Peak-Obergrenze</translation>
    </message>
    <message>
        <source>A look-ahead limiter keeps the true peak of every normalised result at or below this level. Without it a loud target may clip.</source>
        <translation>Ein vorausschauender Limiter hält den True Peak jedes normalisierten Ergebnisses auf oder unter diesem Pegel. Ohne ihn kann ein lautes Ziel übersteuern.</translation>
    </message>
    <message>
        <source> dBTP</source>
        <translation> dBTP</translation>
    </message>
    <message>
        <source>Separate Folder for video normalised audio</source>
        <translation>Eigener Ordner für normalisiertes Video-Audio</translation>
    </message>
    <message>
        <source>Use Post-Normalise settings</source>
        <translation>Einstellungen der Nachnormalisierung verwenden</translation>
    </message>
    <message>
        <source>Custom settings</source>
        <translation>Eigene Einstellungen</translation>
    </message>
    <message>
        <source>Video-Normalise:</source>
        <translation>Video-Normalisierung:</translation>
    </message>
    <message>
        <source>Noise reduction pre-process: </source>
        <translation>Rauschminderung vorab: </translation>
    </message>
    <message>
        <source>None</source>
        <translation>Keine</translation>
    </message>
    <message>
        <source>Speech with music</source>
        <translation>Sprache mit Musik</translation>
    </message>
    <message>
        <source>Always on</source>
        <translation>Immer an</translation>
    </message>
    <message>
        <source>Custom:</source>
        <translation>Eigene:</translation>
    </message>
    <message>
        <source>S-&gt;M</source>
        <translation>S-&gt;M</translation>
    </message>
    <message>
        <source>0.5</source>
        <translation>0.5</translation>
    </message>
    <message>
        <source>M-&gt;S</source>
        <translation>M-&gt;S</translation>
    </message>
    <message>
        <source>1.0</source>
        <translation>1.0</translation>
    </message>
    <message>
        <source>Pre-process result:</source>
        <translation>Ergebnis der Vorverarbeitung:</translation>
    </message>
    <message>
        <source>Replace original file</source>
        <translation>Originaldatei ersetzen</translation>
    </message>
    <message>
        <source>Create a file with NR suffix</source>
        <translation>Datei mit NR-Suffix anlegen</translation>
    </message>
    <message>
        <source>Delete file after submission</source>
        <translation>Datei nach dem Senden löschen</translation>
    </message>
    <message>
        <source>Select Watched Folder</source>
        <translation>Überwachten Ordner auswählen</translation>
    </message>
    <message>
        <source>Select Output Folder</source>
        <translation>Ausgabeordner auswählen</translation>
    </message>
</context>
<context>
    <name>videoFile</name>
    <message>
        <source>waitingA</source>
        <translation>Wartet auf das Extrahieren</translation>
    </message>
    <message>
        <source>extractingAudio</source>
        <translation>Audio wird extrahiert</translation>
    </message>
    <message>
        <source>extractedAudioReady</source>
        <translation>Audio extrahiert</translation>
    </message>
    <message>
        <source>waitingForProcessedAudio</source>
        <translation>Wartet auf das bearbeitete Audio</translation>
    </message>
    <message>
        <source>waitingB</source>
        <translation>Wartet auf das Kodieren</translation>
    </message>
    <message>
        <source>reencodingVideo</source>
        <translation>Video wird neu kodiert</translation>
    </message>
    <message>
        <source>finished</source>
        <translation>Fertig</translation>
    </message>
    <message>
        <source>cancelled</source>
        <translation>Abgebrochen</translation>
    </message>
    <message>
        <source>error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>errorExtracting</source>
        <translation>Fehler beim Extrahieren</translation>
    </message>
    <message>
        <source>errorEncoding</source>
        <translation>Fehler beim Kodieren</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>Unbekannt</translation>
    </message>
</context>
</TS>
