<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>DlgAddMultpleFiles</name>
    <message>
        <source>Add file</source>
        <translation type="unfinished">Datei hinzufügen</translation>
    </message>
    <message>
        <source>New files in folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save in original location</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save to:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Browse</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Suffix:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Don&apos;t show this window again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Source folder: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save to: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>save as: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid path</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Folder doesn&apos;t exist: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Preset combobox
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File name
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Validation Error</source>
        <translation type="unfinished">Ungültige Eingabe</translation>
    </message>
    <message>
        <source>Please fill in all required fields:
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select Directory</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FileIntake</name>
    <message>
        <source>Error</source>
        <translation type="unfinished">Fehler</translation>
    </message>
    <message>
        <source>The service is not ready: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Files not added</source>
        <translation type="unfinished">Dateien nicht hinzugefügt</translation>
    </message>
    <message>
        <source>These files were not added:
</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LoudnessCurveDialog</name>
    <message>
        <source>Loudness</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LoudnessCurveWidget</name>
    <message>
        <source>Short-term loudness</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select a measured file to see its loudness over time.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Before: %1 LUFS, TP max %2 dBTP</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>After: %1 LUFS, TP max %2 dBTP</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Target %1 LUFS</source>
        <translation type="unfinished"></translation>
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
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Test 1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Test 2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+O</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+,</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+Q</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>F1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>QueueCards</name>
    <message>
        <source>Click to see the loudness of the normalised results over time</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Done</source>
        <translation type="unfinished">Fertig</translation>
    </message>
    <message>
        <source>Done (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error</source>
        <translation type="unfinished">Fehler</translation>
    </message>
    <message>
        <source>Error (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pause</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished">Abbrechen</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Submit with another preset</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove from list</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Submit again</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>QueueFileWidget</name>
    <message>
        <source>Source: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>
Destination: </source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>VideoTaskTree</name>
    <message>
        <source>Video name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Path</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Status</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Result</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>dlgAddFile</name>
    <message>
        <source>Add audio file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Source File:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>-</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Destination file:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Preset:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The source file does not exist.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Only WAV and MP3 files can be submitted.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The destination folder does not exist.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Browse File...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save as...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error</source>
        <translation type="unfinished">Fehler</translation>
    </message>
</context>
<context>
    <name>dlgAddNewFolderWizard</name>
    <message>
        <source>New watched folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Welcome</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This window will help you set up a folder that will be watched by the application.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Files saved to this folder, will be automatically submitted to Brivasto, and the processed audio saved back to this computer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>-</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Don&apos;t show this again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select the input folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please select the folder that will be monitored for new files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Folder path</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;New folder...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select the output folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please select the folder where the processed files from Brivasto will be stored</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Preset</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select the preset that will be used by default for new files detected at this watched folder.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Finished</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Watch folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A folder name cannot contain &quot;/&quot;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder &quot;%1&quot; could not be made in %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name of the new folder in %1:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting for presets...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Click next to continue.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please select a folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please select a preset</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Press Finish to start watching the folder.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>dlgEncoder</name>
    <message>
        <source>MP3 Encoder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Add files...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Encode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>BitRate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>96</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>128</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>160</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>192</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>256</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>320</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Drop audio files here, or press &quot;Add files...&quot;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Audio files (*.wav *.mp3 *.flac *.ogg *.aif *.aiff *.WAV *.MP3 *.FLAC *.OGG *.AIF *.AIFF);;All files (*)</source>
        <translation type="unfinished"></translation>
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
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>dlgLoudness</name>
    <message>
        <source>Loudness normalization</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Drop WAV files here, or press &quot;Add files…&quot; to choose them. Each file is measured: integrated loudness, loudness range, true peak and RMS level.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Normalized files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>True-peak ceiling</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keep the true peak of every normalised file at or below this level: a look-ahead limiter takes the peaks down after the gain. Without it a file may clip.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> dBTP</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add files…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Export CSV…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save the figures of all files as a table (CSV)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clear</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Normalize</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Loudness</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>-18 LUFS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>-16 LUFS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>-14 LUFS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RMS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>-23 dB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>-20 dB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>-18 dB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Integrated
(LUFS)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Range
(LU)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>True peak
(dBTP)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RMS
(dB)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Gain
(dB)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Result</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>WAV files (*.wav *.WAV)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Processing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A file is still being measured</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Export CSV</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CSV files (*.csv)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The figures could not be saved to %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Audio files are being normalized</source>
        <translation type="unfinished"></translation>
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
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>4</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>scanPathWidget</name>
    <message>
        <source>-</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Watched: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Browse</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save to: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show Dialog</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>   If set, will show a dialog asking the preset for each new file detected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Preset</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Suffix: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Convert to mp3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bitrate:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Optional MP3 Suffix: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete processed WAVE files after encoding</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mono audio processing: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Convert mono files to stereo before submitting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keep stereo files from Brivasto</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Post-Normalise: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>-19 LUFS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>-18 LUFS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>-16 LUFS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>-14 LUFS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>-23 dBrms</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>-20 dBrms</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>-18 dBrms</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>True-peak ceiling</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A look-ahead limiter keeps the true peak of every normalised result at or below this level. Without it a loud target may clip.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> dBTP</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Separate Folder for video normalised audio</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use Post-Normalise settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Custom settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Video-Normalise:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Noise reduction pre-process: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>None</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Speech with music</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Always on</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Custom:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>S-&gt;M</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>0.5</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>M-&gt;S</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1.0</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pre-process result:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Replace original file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create a file with NR suffix</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete file after submission</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select Watched Folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select Output Folder</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
